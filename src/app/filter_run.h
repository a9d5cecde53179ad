#pragma once

#include "app/app_state.h"
#include "filter/mail_filter.h"

namespace grelvane {

// A filter run on copies of the program's state, taken now, on the state's thread: a run that begins resets the
// filter poll's minute count, its summary goes into the tray tip, and its end is recorded in the state. The
// callbacks may be called from the mail worker; they bring their work to the state's thread, in the order of the
// run's log lines.
FilterRunScope filterRunScope(AppState& state, AppState::RunFinished finished = {});

// Makes state.runFilter start a run as a job of the mail worker.
void connectFilterRun(AppState& state, PopMailboxOpener open = {});

}  // namespace grelvane
