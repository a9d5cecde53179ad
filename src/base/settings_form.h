#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/logon_fault.h"
#include "base/settings.h"

namespace grelvane {

// A settings form as the user filled it in: the settings dialog or the web settings page. One field per setting
// that the forms edit (settings_table.inc): a text as typed, left out to keep its setting (the web page's rule for
// an empty field); a check box, off when left out or, for some, keeping its setting when left out.
struct SettingsForm {
#define GRELVANE_FORM_FIELD_fileOnly(KEY)
#define GRELVANE_FORM_FIELD_shownOnPage(KEY)
#define GRELVANE_FORM_FIELD_text(KEY) std::optional<std::string> KEY;
#define GRELVANE_FORM_FIELD_check(KEY) bool KEY = false;
#define GRELVANE_FORM_FIELD_checkKept(KEY) std::optional<bool> KEY;
#define GRELVANE_SETTING(KEY, KIND, DEFAULT, EDIT, ...) GRELVANE_FORM_FIELD_##EDIT(KEY)
#include "base/settings_table.inc"
#undef GRELVANE_FORM_FIELD_fileOnly
#undef GRELVANE_FORM_FIELD_shownOnPage
#undef GRELVANE_FORM_FIELD_text
#undef GRELVANE_FORM_FIELD_check
#undef GRELVANE_FORM_FIELD_checkKept
  // The main window's Active and Test Mode switches; left out by the dialog, which has no boxes for them.
  std::optional<bool> active, testMode;
};

// What a settings update did, for the dialog's message boxes and the web page's alerts.
struct SettingsUpdateResult {
  // Why the form was refused before anything was stored; empty when it was applied and saved.
  std::string refusal;
  // "Cannot log onto POP3 Server!" and "Cannot log onto SMTP Server!", in that order, for each failed test.
  std::vector<std::string> logonFailures;
  // A stored password dropped because its server changed without a new one, one alert each, POP3 first.
  std::vector<std::string> passwordAlerts;
  // A server the stored OAuth2 sign-in is not bound to any more, its server having changed, one alert each, POP3
  // first.
  std::vector<std::string> signInAlerts;
  // Why each failed log-on test failed; none for a server that took the log-on or was not tried.
  std::optional<LogonFault> popFault, smtpFault;
  // False when the applied form could not be written to the settings file: it holds until the program closes.
  bool fileWritten = true;
  std::string mailProtocol = "POP3";  // of the mail server tested: "POP3" or "IMAP"
  // The keys of the secrets that the written file left out, since they could not be protected: they hold until the
  // program closes.
  std::vector<std::string> secretsUnkept{};
};

// What the web page's banner and the dialog say when the settings file did not take the save.
inline constexpr const char* kSettingsFileUnwritten =
    "In effect until Grelvane closes: the settings file could not be written.";

// What the banner and the dialog say of the secrets the file left out ("Saved, but the POP3 password holds only
// until Grelvane closes: ..."); empty when it kept them all, or when it was not written at all.
std::string secretsUnkeptText(const SettingsUpdateResult& result);

// What a save outside an update (a sign-in button's) says of the settings file, as an update does: that it could
// not be written, or the secrets it left out; empty when it took the whole save.
std::string settingsFileNote(const SettingsFileWrite& written, const std::string& mailProtocol);

// Stores the form's fields through the rules of their settings: the clamps, the "*" that keeps a secret (a box
// showing the mask of the stored one), the port and the count as whole numbers (rounded half to even). A port or a
// count that is not a whole number refuses the whole form with its row's refusal, the first in the table's order,
// and nothing is stored. The switches are the caller's.
std::optional<std::string> settingsFormApply(Settings& settings, const MinuteBounds& bounds,
                                             const SettingsForm& form);

}  // namespace grelvane
