#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/server_passwords.h"
#include "base/settings_form.h"
#include "mail/server_logon.h"
#include "oauth/oauth2_tokens.h"

namespace grelvane {

class AppState;

// What a form that moved a server took from it: the stored password (server_passwords.h), and the stored OAuth2
// sign-in, which stays bound to the server it was made for (OAuth2TokenCache::keepToServers).
struct MovedServers {
  DroppedPasswords passwords;
  SignInServerMoves signIn;
  // "The new POP3 server needs a new OAuth2 sign-in." (IMAP over IMAP) and its SMTP counterpart, for each log-on
  // the sign-in left.
  std::vector<std::string> signInAlerts() const;
  // The dropped passwords' alerts, then the sign-ins', as an update gives them.
  std::vector<std::string> alerts() const;
  bool popUntestable() const { return passwords.pop || signIn.pop3; }
  bool smtpUntestable() const { return passwords.smtp || signIn.smtp; }
};

// The form through its rules, the switches it carries and the save, without the log-on tests (a sign-in saves the
// form so); a waiting sign-in the saved settings no longer fit is given up. The refusal of the form, which then
// stores and saves nothing. What the form took from the servers it moved is noted in `moved` when given, and
// what the settings file took of the save in `written`.
std::optional<std::string> settingsStore(AppState& state, const SettingsForm& form, MovedServers* moved = nullptr,
                                         SettingsFileWrite* written = nullptr);

// What the save of a sign-in button has to tell, as an update tells it: what it took from the servers it moved, and
// what the settings file did not take of it (settingsFileNote; empty when it took the whole save).
struct SignInSave {
  MovedServers moved;
  std::string fileNote;
  // moved.alerts(), then the file note when there is one: in an update's order.
  std::vector<std::string> texts() const;
};

// The save of a sign-in button: settingsStore, and what it has to tell in `saved`.
std::optional<std::string> signInSettingsStore(AppState& state, const SettingsForm& form, SignInSave& saved);

// The one settings update of the dialog and the web page: the form through its rules, the switches it carries,
// the save (configSave), then the log-on tests of the servers that kept their password or sign-in, on the mail
// worker with a copy of the settings as saved. `ended` gets the outcome on the event-loop thread: at once for a
// refused form, which stores, saves and tests nothing; else once the tests are done. `beforeTests` runs between the
// save and the tests (the dialog's notice that it will now connect).
void settingsUpdate(AppState& state, const SettingsForm& form, std::function<void(SettingsUpdateResult)> ended,
                    const LogonTests& tests = {}, const std::function<void()>& beforeTests = {});

}  // namespace grelvane
