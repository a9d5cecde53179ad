#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"

namespace grelvane {

// A settings form as the user filled it in: the settings dialog or the web settings page.
struct SettingsForm {
  // Texts as typed; a text left out keeps its setting (the web page's rule for an empty field).
  std::optional<std::string> HTTP_PORT_CFG, CHECK_MIN, SESSION_MIN, EMAIL_ADDRESS, POP_SERVER, POP_ACCOUNT,
      POP_PASSWORD, SMTP_SERVER, SMTP_USER, SMTP_PASSWORD, MAX_SPAM_SIZE, MAX_LINK_SIZE, MESSAGES_PER_PAGE;
  bool NEW_WINDOW = false;
  bool MAX_LINK_SIZE_ON = false;
  // The main window's Active and Test Mode switches; left out by the dialog, which has no boxes for them.
  std::optional<bool> active, testMode;
  // Left out, the setting stays: a form that does not show it never turns it on or off.
  std::optional<bool> ALLOW_PLAIN_TEXT, FRIEND_NEEDS_AUTH;
  // OAuth2 log-on; the provider through its rule (an unknown one is none), the secret kept like a password.
  std::optional<std::string> OAUTH2_PROVIDER, OAUTH2_CLIENT_ID, OAUTH2_CLIENT_SECRET, OAUTH2_SCOPE,
      OAUTH2_AUTHORIZE_URL, OAUTH2_TOKEN_URL, OAUTH2_DEVICE_URL;
};

// What a settings update did, for the dialog's message boxes and the web page's alerts.
struct SettingsUpdateResult {
  // Why the form was refused before anything was stored; empty when it was applied and saved.
  std::string refusal;
  // "Cannot log onto POP3 Server!" and "Cannot log onto SMTP Server!", in that order, for each failed test.
  std::vector<std::string> logonFailures;
};

// Stores the form's texts through their rules: the clamps, the "*" that keeps a password (a box showing the mask
// of the stored one), HTTP_PORT_CFG and MESSAGES_PER_PAGE as whole numbers (rounded half to even). A port or a
// number of messages per page that is not a whole number refuses the whole form: the text says which, and
// nothing is stored. The switches are the caller's.
std::optional<std::string> settingsFormApply(Settings& settings, const MinuteBounds& bounds,
                                             const SettingsForm& form);

}  // namespace grelvane
