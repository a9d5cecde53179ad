/*
 * Wires the program's state to the web. The gate gets the route handlers and a set of services,
 * and the listener passes each request it accepts to the gate. Handlers and callbacks hold
 * references to the state, so it must outlive them.
 */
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
  // The callbacks look at the state when called, not now: the port can still change once the
  // listener binds, and closeProgram may be unset, in which case a close request does nothing.
  WebServices services{state.settings, state.folder, state.log, state.web, state.httpWorker, &state,
                       [&state](std::function<void()> ended) { state.filterOnRequest(std::move(ended)); },
                       [&state] { if (state.closeProgram) state.closeProgram(); },
                       [&state] { return state.listeningPort(); }};
  services.setupNeeded = [&state] { return setupNeeded(state); };
  return services;
}

}  // namespace

// The listener's callback uses the gate through `this`, so the gate is declared first: it is built
// before the listener and destroyed after it.
WebInterface::WebInterface(AppState& state)
    : gate(webServicesOf(state), routeHandlersMake(state)),
      listener(state.log, [this](const WebRequest& request, Reply reply) { gate.dispatch(request, std::move(reply)); }),
      state_(state) {}

namespace {

// After the start message, which replaces the window's text.
void logAfterStartMessage(AppState& state, const std::string& line) {
  // Queued even on the state's own thread; a direct call would log at once, and the start message
  // would then wipe the line from the window.
  QMetaObject::invokeMethod(&state, [&log = state.log, line] { log.LogWindowAdd(line); }, Qt::QueuedConnection);
}

}  // namespace

void WebInterface::listenerStart() {
  const WebTls tls = webTlsLoad(state_.settings.HTTP_TLS_CERT, state_.settings.HTTP_TLS_KEY);
  // Also true when the certificate failed to load, as HTTPS was still asked for.
  state_.webTls = tls.configuration || !tls.problem.empty();
  if (!tls.problem.empty()) {
    logAfterStartMessage(state_, "**No web interface: " + tls.problem + ".");  // no plain HTTP where HTTPS was asked
    return;
  }
  listener.tls = tls.configuration;
  // Kept before the call below, which may move listenPort: asked 8080, bound 8081 logs the line. A
  // setting of 0 counts as 80, so binding 80 stays silent.
  const int32_t asked = state_.settings.listenPort == 0 ? 80 : state_.settings.listenPort;
  if (!listener.listenerStart(state_.settings.listenPort)) return;
  state_.boundPort = state_.settings.listenPort;
  // Two instances given the same port: the second moves on, and must say where it went.
  if (state_.boundPort != asked)
    logAfterStartMessage(state_, "**Port " + std::to_string(asked) + " is in use (another Grelvane?): the web "
                                 "interface listens on port " + std::to_string(state_.boundPort) + " instead.");
}

}  // namespace grelvane
