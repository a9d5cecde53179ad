#pragma once

#include "web/route_handlers.h"

namespace grelvane {

class AppState;

// The restore and delete batches of the two box pages, each over its own box's row tables.
void batchRoutesAdd(RouteHandlers& routes, AppState& state);

}  // namespace grelvane
