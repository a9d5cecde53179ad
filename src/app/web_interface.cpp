#include "app/web_interface.h"

#include "app/app_state.h"
#include "filter/box_batch.h"

namespace grelvane {
namespace {

BatchContext batchContext(AppState& state) {
  return BatchContext{state.settings, state.folder, state.log, state.mailTimeout};
}

}  // namespace

RouteHandlers routeHandlersMake(AppState& state) {
  RouteHandlers handlers;
  handlers.spamboxBatch = [&state](const WebRequest& request) {
    spamboxBatchRoute(request.text, state.spamboxRows, batchContext(state));
  };
  handlers.inboxBatch = [&state](const WebRequest& request) {
    inboxBatchRoute(request.text, state.inboxRows, batchContext(state));
  };
  return handlers;
}

WebInterface::WebInterface(AppState& state)
    : gate(WebServices{state.settings, state.folder, state.log, state.web,
                       [&state] { if (state.runFilter) state.runFilter(); },
                       [&state] { if (state.closeProgram) state.closeProgram(); }},
           routeHandlersMake(state)),
      listener(state.log, [this](const WebRequest& request) { return gate.dispatch(request); }),
      state_(state) {}

void WebInterface::listenerStart() { listener.listenerStart(state_.settings.listenPort); }

}  // namespace grelvane
