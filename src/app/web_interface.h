#pragma once

#include "web/request_gate.h"
#include "web/route_handlers.h"
#include "web/web_listener.h"

namespace grelvane {

class AppState;

// The routes' pages and actions over the program's state.
RouteHandlers routeHandlersMake(AppState& state);

// The web interface of the running program: the request gate over the state and the listener in front of it.
class WebInterface {
 public:
  explicit WebInterface(AppState& state);

  // Binds the port of the settings (or the next free one) and keeps settings.listenPort on the port in use; with
  // HTTP_TLS_CERT and HTTP_TLS_KEY for HTTPS only, and not at all when those files cannot serve.
  void listenerStart();

  RequestGate gate;
  WebListener listener;

 private:
  AppState& state_;
};

}  // namespace grelvane
