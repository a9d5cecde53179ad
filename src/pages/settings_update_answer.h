#pragma once

#include <string>
#include <vector>

#include "base/settings_form.h"
#include "web/http_answer.h"
#include "web/web_request.h"

namespace grelvane {

// The settings page's form as sent: a field sent empty or left out keeps its setting, a check box left out is off.
SettingsForm settingsFormFromRequest(const WebRequest& request);

// The answer of a settings update: an alert for a refused form, for each dropped password, for each server the
// OAuth2 sign-in stayed behind from and for each failed log-on test, then back to the settings page with its
// banners: "note" for the form as a whole ("Saved", that it or a secret the file could not keep holds only until the
// program closes, or why it was not saved), "popnote" and "smtpnote" for a server that did not take the log-on,
// beside its fields.
HttpAnswer settingsUpdateAnswer(const SettingsUpdateResult& result, const std::string& sessionId);

// Back to the settings page after the alerts in turn, with the banner "note" (none when empty): a sign-in's answer.
HttpAnswer settingsAlertAnswer(const std::vector<std::string>& alerts, const std::string& sessionId,
                               const std::string& banner);

}  // namespace grelvane
