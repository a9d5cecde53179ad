#pragma once

#include "filter/mail_filter.h"

namespace grelvane {

class AppState;

// A filter run on the program's state: a run that begins resets the filter poll's minute count, and its summary
// goes into the tray tip.
FilterRunScope filterRunScope(AppState& state);

// Makes state.runFilter start a run.
void connectFilterRun(AppState& state);

}  // namespace grelvane
