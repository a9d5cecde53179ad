#pragma once

#include <string>

#include "base/settings.h"
#include "web/page_frame.h"

namespace grelvane {

// The switches the settings page shows from their live values rather than from the record.
struct LiveSwitches {
  bool active = false;
  bool testMode = true;
};

// The settings page: the form filled with every setting, the passwords masked with one "*" per character. Values
// are escaped for the attribute they stand in.
std::string configPage(const FrameContext& frame, const Settings& settings, const LiveSwitches& switches);

}  // namespace grelvane
