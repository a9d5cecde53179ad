#pragma once

namespace grelvane {

class AppState;

// Loads the settings file into the state, re-arms the poll timers and sets the switches (whose handlers log).
void configLoad(AppState& state);
// Re-arms the timers, resets both minute counters and replaces the settings file atomically, with the switches'
// live values. False, with a "**" line, when the new file is not in place.
bool configSave(AppState& state);

}  // namespace grelvane
