#pragma once

#include "web/route_handlers.h"

namespace grelvane {

class AppState;

// The one-click verdicts "Not spam" and "Spam": the mail work on the mail worker, the list change and the banner
// back on the event-loop thread.
void verdictRoutesAdd(RouteHandlers& routes, AppState& state);

}  // namespace grelvane
