#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/server_passwords.h"
#include "base/settings_form.h"
#include "mail/server_logon.h"

namespace grelvane {

class AppState;

// The form through its rules, the switches it carries and the save, without the log-on tests (a sign-in saves the
// form so); a waiting sign-in the saved settings no longer fit is given up. The refusal of the form, which then
// stores and saves nothing. A password whose server the form moved is dropped (server_passwords.h), and noted in
// `dropped` when given.
std::optional<std::string> settingsStore(AppState& state, const SettingsForm& form,
                                         DroppedPasswords* dropped = nullptr);

// The one settings update of the dialog and the web page: the form through its rules, the switches it carries,
// the save (configSave), then the log-on tests of the servers that kept their password, on the mail worker with a
// copy of the settings as saved. `ended` gets the outcome on the event-loop thread: at once for a refused form,
// which stores, saves and tests nothing; else once the tests are done. `beforeTests` runs between the save and the
// tests (the dialog's notice that it will now connect).
void settingsUpdate(AppState& state, const SettingsForm& form, std::function<void(SettingsUpdateResult)> ended,
                    const LogonTests& tests = {}, const std::function<void()>& beforeTests = {});

}  // namespace grelvane
