#pragma once

#include "web/route_handlers.h"

namespace grelvane {

class AppState;

// The routes of the pages, the list changes and the settings update, over the program's state.
void pageRoutesAdd(RouteHandlers& routes, AppState& state);

}  // namespace grelvane
