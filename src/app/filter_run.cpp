#include "app/filter_run.h"

#include <QThread>

#include "app/app_state.h"

namespace grelvane {
namespace {

// At once on the state's thread (a run called directly, as tests do); from the mail worker, queued there after
// the lines the run logged before.
void onStateThread(AppState& state, std::function<void()> call) {
  if (QThread::currentThread() == state.thread()) call();
  else platform::runOnThreadOf(&state, std::move(call));
}

}  // namespace

FilterRunScope filterRunScope(AppState& state, AppState::RunFinished finished) {
  return FilterRunScope{
      state.settings,
      state.folder,
      state.log,
      state.ckTestMode.isOn(),
      state.mailTimeout,
      readRunListFiles(state.folder),
      [&state] { onStateThread(state, [&state] { state.filterMinutes = 0; }); },
      [&state](const std::string& tip) { onStateThread(state, [&state, tip] { state.setTrayTip(tip); }); },
      [&state, testMode = state.ckTestMode.isOn(), finished = std::move(finished)](const std::string& line) {
        onStateThread(state, [&state, testMode, finished, line] {
          // Outside test mode the run may have deleted spam from the server.
          if (!testMode) state.inbox.forgetListedCount();
          if (finished) finished(line);
        });
      },
      state.mailServices,
      [&state](const RunProgress& progress) {
        onStateThread(state, [&state, progress] { state.showRunProgress(progress); });
      }};
}

void connectFilterRun(AppState& state, PopMailboxOpener open) {
  state.runFilter = [&state, open = std::move(open)](AppState::RunFinished finished) {
    state.mailWorker.post([scope = filterRunScope(state, std::move(finished)), open] { mailFilter(scope, open); });
  };
}

}  // namespace grelvane
