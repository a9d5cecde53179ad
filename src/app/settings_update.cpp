#include "app/settings_update.h"

#include "app/app_state.h"
#include "app/config.h"

namespace grelvane {

SettingsUpdateResult settingsUpdate(AppState& state, const SettingsForm& form, const LogonTests& tests,
                                    const std::function<void()>& beforeTests) {
  SettingsUpdateResult result;
  if (auto refusal = settingsFormApply(state.settings, state.bounds, form)) {
    result.refusal = *refusal;
    return result;
  }
  if (form.active) state.ckActive.set(*form.active);
  if (form.testMode) state.ckTestMode.set(*form.testMode);
  configSave(state);
  if (beforeTests) beforeTests();
  result.logonFailures = serverLogonFailures(state.settings, state.mailTimeout, tests);
  return result;
}

}  // namespace grelvane
