#pragma once

#include "base/settings.h"

namespace grelvane {

class AppState;

// Loads the settings file into the state, re-arms the poll timers and sets the switches (whose handlers log).
void configLoad(AppState& state);
// Re-arms the timers, resets both minute counters and replaces the settings file atomically, with the switches'
// live values. What did not reach the file (all of it, or a secret that could not be protected) has a "**" line.
SettingsFileWrite configSave(AppState& state);

}  // namespace grelvane
