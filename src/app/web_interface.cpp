#include "app/web_interface.h"

#include "app/app_state.h"
#include "app/batch_routes.h"
#include "app/page_routes.h"
#include "app/sign_in_routes.h"

namespace grelvane {

RouteHandlers routeHandlersMake(AppState& state) {
  RouteHandlers routes;
  pageRoutesAdd(routes, state);
  batchRoutesAdd(routes, state);
  signInRoutesAdd(routes, state);
  return routes;
}

WebInterface::WebInterface(AppState& state)
    : gate(WebServices{state.settings, state.folder, state.log, state.web,
                       [&state](std::function<void()> ended) { state.filterOnRequest(std::move(ended)); },
                       [&state] { if (state.closeProgram) state.closeProgram(); }},
           routeHandlersMake(state)),
      listener(state.log, [this](const WebRequest& request, Reply reply) { gate.dispatch(request, std::move(reply)); }),
      state_(state) {}

void WebInterface::listenerStart() {
  if (listener.listenerStart(state_.settings.listenPort)) state_.boundPort = state_.settings.listenPort;
}

}  // namespace grelvane
