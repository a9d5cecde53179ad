#pragma once

#include <functional>

namespace grelvane::platform {

// Runs `handler` on the event loop when the process receives SIGTERM or SIGINT.
void onTerminationSignal(std::function<void()> handler);

}  // namespace grelvane::platform
