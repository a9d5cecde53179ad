#pragma once

#include <functional>

#include "base/settings_form.h"
#include "mail/server_logon.h"

namespace grelvane {

class AppState;

// The one settings update of the dialog and the web page: the form through its rules, the switches it carries,
// the save (configSave), then the log-on tests. `beforeTests` runs between the save and the tests (the dialog's
// notice that it will now connect). A refused form stores nothing, saves nothing and tests nothing.
SettingsUpdateResult settingsUpdate(AppState& state, const SettingsForm& form, const LogonTests& tests = {},
                                    const std::function<void()>& beforeTests = {});

}  // namespace grelvane
