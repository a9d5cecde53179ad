#pragma once

#include <string>

#include "base/settings.h"
#include "web/page_frame.h"

namespace grelvane {

// What the settings page shows from the running program rather than from the record: the switches, and the IMAP
// watch's status ("Watching INBOX" while it is up, else empty).
struct LiveSwitches {
  bool active = false;
  bool testMode = true;
  std::string watchStatus;
};

// What the settings page shows of the OAuth2 sign-in besides the settings.
struct OAuth2PageState {
  bool signedIn = false;
  // A device sign-in that waits: the code to type and the address to type it at. Else how the last one ended
  // (empty when there was none).
  std::string deviceUserCode, deviceAddress, deviceOutcome;
  // Where the provider sends the browser back after a sign-in: the address to register with the client.
  std::string redirectAddress;
};

// The settings page: the form filled with every setting, the passwords and the client secret masked with one "*"
// per character, each number field with the range of its setting (`bounds` for the clamped minutes). Values are
// escaped for the attribute they stand in.
std::string configPage(const FrameContext& frame, const Settings& settings, const LiveSwitches& switches,
                       const OAuth2PageState& oauth2 = {}, const MinuteBounds& bounds = {});

}  // namespace grelvane
