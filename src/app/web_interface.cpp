#include "app/web_interface.h"

#include "app/app_state.h"
#include "app/batch_routes.h"
#include "app/first_run.h"
#include "app/page_routes.h"
#include "app/sign_in_routes.h"
#include "app/verdict_routes.h"
#include "web/web_tls.h"

namespace grelvane {

RouteHandlers routeHandlersMake(AppState& state) {
  RouteHandlers routes;
  pageRoutesAdd(routes, state);
  batchRoutesAdd(routes, state);
  signInRoutesAdd(routes, state);
  verdictRoutesAdd(routes, state);
  routes.firstRunSetup = [&state](const SetupFields& typed, std::function<void(const SetupOutcome&)> done) {
    firstRunSetup(state, typed, std::move(done));
  };
  return routes;
}

namespace {

WebServices webServicesOf(AppState& state) {
  WebServices services{state.settings, state.folder, state.log, state.web, state.httpWorker, &state,
                       [&state](std::function<void()> ended) { state.filterOnRequest(std::move(ended)); },
                       [&state] { if (state.closeProgram) state.closeProgram(); },
                       [&state] { return state.listeningPort(); }};
  services.setupNeeded = [&state] { return setupNeeded(state); };
  return services;
}

}  // namespace

WebInterface::WebInterface(AppState& state)
    : gate(webServicesOf(state), routeHandlersMake(state)),
      listener(state.log, [this](const WebRequest& request, Reply reply) { gate.dispatch(request, std::move(reply)); }),
      state_(state) {}

void WebInterface::listenerStart() {
  const WebTls tls = webTlsLoad(state_.settings.HTTP_TLS_CERT, state_.settings.HTTP_TLS_KEY);
  state_.webTls = tls.configuration || !tls.problem.empty();
  if (!tls.problem.empty()) {
    // After the start message, which replaces the window's text: no plain HTTP where HTTPS was asked for.
    QMetaObject::invokeMethod(
        &state_, [&log = state_.log, line = "**No web interface: " + tls.problem + "."] { log.LogWindowAdd(line); },
        Qt::QueuedConnection);
    return;
  }
  listener.tls = tls.configuration;
  if (listener.listenerStart(state_.settings.listenPort)) state_.boundPort = state_.settings.listenPort;
}

}  // namespace grelvane
