#pragma once

#include "pages/config_page.h"
#include "web/route_handlers.h"

namespace grelvane {

class AppState;

// The routes of the OAuth2 sign-in: the loopback callback and the settings page's two sign-in buttons.
void signInRoutesAdd(RouteHandlers& routes, AppState& state);

// What the settings page shows of the sign-in: signed in or not, and a device sign-in's code or its end.
OAuth2PageState oauth2PageState(const AppState& state);

}  // namespace grelvane
