#include "app/filter_run.h"

#include "app/app_state.h"

namespace grelvane {

FilterRunScope filterRunScope(AppState& state) {
  return FilterRunScope{state.settings,
                        state.folder,
                        state.log,
                        state.ckTestMode,
                        state.mailTimeout,
                        [&state] { state.filterMinutes = 0; },
                        [&state](const std::string& tip) { state.setTrayTip(tip); },
                        [&state](const std::string& line) { state.filterRunEnded(line); }};
}

void connectFilterRun(AppState& state) {
  state.runFilter = [&state] { mailFilter(filterRunScope(state)); };
}

}  // namespace grelvane
