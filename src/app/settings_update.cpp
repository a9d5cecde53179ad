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

void settingsUpdate(AppState& state, const SettingsForm& form, std::function<void(SettingsUpdateResult)> ended,
                    const LogonTests& tests, const std::function<void()>& beforeTests) {
  SettingsUpdateResult refused;
  if (auto refusal = settingsStore(state, form)) {
    refused.refusal = *refusal;
    return ended(refused);
  }
  if (beforeTests) beforeTests();
  platform::postJob<SettingsUpdateResult>(
      state.mailWorker, &state,
      [settings = state.settings, timeout = state.mailTimeout, mail = state.mailServices, tests] {
        return SettingsUpdateResult{"", serverLogonFailures(settings, timeout, mail, tests)};
      },
      std::move(ended));
}

}  // namespace grelvane
