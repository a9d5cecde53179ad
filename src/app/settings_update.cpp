#include "app/settings_update.h"

#include "app/app_state.h"
#include "app/config.h"

namespace grelvane {

std::optional<std::string> settingsStore(AppState& state, const SettingsForm& form, DroppedPasswords* dropped) {
  const Settings before = state.settings;
  if (auto refusal = settingsFormApply(state.settings, state.bounds, form)) return refusal;
  const DroppedPasswords drops = dropPasswordsOfMovedServers(before, state.settings, form);
  if (dropped) *dropped = drops;
  if (form.active) state.ckActive.set(*form.active);
  if (form.testMode) state.ckTestMode.set(*form.testMode);
  configSave(state);
  state.browserSignIn.settingsSaved(state.settings);
  state.deviceSignIn.settingsSaved(state.settings);
  return std::nullopt;
}

void settingsUpdate(AppState& state, const SettingsForm& form, std::function<void(SettingsUpdateResult)> ended,
                    const LogonTests& tests, const std::function<void()>& beforeTests) {
  DroppedPasswords dropped;
  if (auto refusal = settingsStore(state, form, &dropped)) return ended(SettingsUpdateResult{*refusal, {}, {}});
  if (beforeTests) beforeTests();
  // A server whose password was dropped has nothing to log on with: it is left out of the tests.
  Settings tested = state.settings;
  if (dropped.pop) tested.POP_SERVER.clear(), tested.IMAP_SERVER.clear();
  if (dropped.smtp) tested.SMTP_SERVER.clear();
  platform::postJob<SettingsUpdateResult>(
      state.mailWorker, &state,
      [settings = std::move(tested), timeout = state.mailTimeout, mail = state.mailServices, tests,
       alerts = dropped.alerts()] {
        return SettingsUpdateResult{"", serverLogonFailures(settings, timeout, mail, tests), alerts};
      },
      std::move(ended));
}

}  // namespace grelvane
