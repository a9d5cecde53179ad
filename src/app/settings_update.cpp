#include "app/settings_update.h"

#include "app/app_state.h"
#include "app/config.h"

namespace grelvane {

std::optional<std::string> settingsStore(AppState& state, const SettingsForm& form) {
  if (auto refusal = settingsFormApply(state.settings, state.bounds, form)) return refusal;
  if (form.active) state.ckActive.set(*form.active);
  if (form.testMode) state.ckTestMode.set(*form.testMode);
  configSave(state);
  state.browserSignIn.settingsSaved(state.settings);
  state.deviceSignIn.settingsSaved(state.settings);
  return std::nullopt;
}

SettingsUpdateResult settingsUpdate(AppState& state, const SettingsForm& form, const LogonTests& tests,
                                    const std::function<void()>& beforeTests) {
  SettingsUpdateResult result;
  if (auto refusal = settingsStore(state, form)) {
    result.refusal = *refusal;
    return result;
  }
  if (beforeTests) beforeTests();
  result.logonFailures = serverLogonFailures(state.settings, state.mailTimeout, tests);
  return result;
}

}  // namespace grelvane
