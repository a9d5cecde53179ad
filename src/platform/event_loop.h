#pragma once

namespace grelvane::platform {

// Lets waiting timer, socket and window events run. A no-op before the application object exists.
void yieldToEventLoop();

// A pause that handles nothing meanwhile.
void blockingPause(int milliseconds);

}  // namespace grelvane::platform
