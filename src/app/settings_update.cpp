/*
 * Takes a settings form into the live settings, saves it, and tries the mail servers with the
 * result. settingsUpdate runs the whole path; the sign-in buttons stop after the save, through
 * signInSettingsStore. Both rest on settingsStore, which also notes in MovedServers which
 * passwords and sign-ins did not follow a server to its new address. Those notes become alerts,
 * and they decide which servers the tests skip.
 */
#include "app/settings_update.h"

#include "app/app_state.h"
#include "app/config.h"

namespace grelvane {

std::vector<std::string> MovedServers::signInAlerts() const {
  std::vector<std::string> texts;
  if (signIn.pop3) texts.push_back("The new " + passwords.mailProtocol + " server needs a new OAuth2 sign-in.");
  if (signIn.smtp) texts.emplace_back("The new SMTP server needs a new OAuth2 sign-in.");
  return texts;
}

std::vector<std::string> MovedServers::alerts() const {
  std::vector<std::string> texts = passwords.alerts();
  for (std::string& alert : signInAlerts()) texts.push_back(std::move(alert));
  return texts;
}

std::vector<std::string> SignInSave::texts() const {
  std::vector<std::string> texts = moved.alerts();
  if (!fileNote.empty()) texts.push_back(fileNote);
  return texts;
}

std::optional<std::string> settingsStore(AppState& state, const SettingsForm& form, MovedServers* moved,
                                         SettingsFileWrite* written) {
  // Copied before settingsFormApply writes into the live settings: both calls that look for moved
  // servers compare old with new. Taken later, the copy would show no move, and an old password
  // would stay set for the new host.
  const Settings before = state.settings;
  if (auto refusal = settingsFormApply(state.settings, state.bounds, form)) return refusal;
  const MovedServers moves{dropPasswordsOfMovedServers(before, state.settings, form),
                           state.oauth2Tokens.keepToServers(before, state.settings)};
  if (moved) *moved = moves;
  if (form.active) state.ckActive.set(*form.active);
  if (form.testMode) state.ckTestMode.set(*form.testMode);
  // Comes after the drops, so the settings being saved no longer hold a password that was dropped.
  SettingsFileWrite saved = configSave(state);
  if (written) *written = std::move(saved);
  state.browserSignIn.settingsSaved(state.settings);
  state.deviceSignIn.settingsSaved(state.settings);
  return std::nullopt;
}

std::optional<std::string> signInSettingsStore(AppState& state, const SettingsForm& form, SignInSave& saved) {
  SettingsFileWrite written;
  if (auto refusal = settingsStore(state, form, &saved.moved, &written)) return refusal;
  // The protocol name is read after the store, so a form that switches from POP3 to IMAP gets a
  // note about IMAP.
  saved.fileNote = settingsFileNote(written, mailProtocolName(state.settings));
  return std::nullopt;
}

void settingsUpdate(AppState& state, const SettingsForm& form, std::function<void(SettingsUpdateResult)> ended,
                    const LogonTests& tests, const std::function<void()>& beforeTests) {
  MovedServers moved;
  SettingsFileWrite written;
  // On a refusal `ended` runs before this function returns, and `beforeTests` is not called.
  if (auto refusal = settingsStore(state, form, &moved, &written))
    return ended(SettingsUpdateResult{*refusal, {}, {}, {}, {}, {}});
  if (beforeTests) beforeTests();
  // A server whose password or sign-in stayed behind has nothing to log on with: it is left out of the tests.
  Settings tested = state.settings;
  // One flag covers the mailbox under either protocol, so both addresses are blanked. Only the
  // copy changes: after an IMAP move without a new password, the saved settings keep the new
  // server, while the tests see none for the mailbox and still see the SMTP one.
  if (moved.popUntestable()) tested.POP_SERVER.clear(), tested.IMAP_SERVER.clear();
  if (moved.smtpUntestable()) tested.SMTP_SERVER.clear();
  // The job outlives this call, so it holds the alerts and the file result by value; `moved` and
  // `written` are gone by then.
  platform::postJob<SettingsUpdateResult>(
      state.mailWorker, &state,
      [settings = std::move(tested), timeout = state.mailTimeout, mail = state.mailServices, tests,
       passwordAlerts = moved.passwords.alerts(), signInAlerts = moved.signInAlerts(), written] {
        LogonTestResults tested = serverLogonTests(settings, timeout, mail, tests);
        // The empty first text marks a form that was not refused.
        return SettingsUpdateResult{"",
                                    std::move(tested.failures),
                                    passwordAlerts,
                                    signInAlerts,
                                    std::move(tested.popFault),
                                    std::move(tested.smtpFault),
                                    written.inPlace,
                                    mailProtocolName(settings),
                                    written.secretsLeftOut};
      },
      std::move(ended));
}

}  // namespace grelvane
