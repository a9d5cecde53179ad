/*
 * Reads the posted settings form into a SettingsForm, and turns the result of an update into a
 * script that raises alerts and then opens config.htm again. The fields to read come from
 * settingRows, so a setting with a row there needs no code here. Banners travel in the address of
 * that page, after the session id.
 */
#include "pages/settings_update_answer.h"

#include "base/ascii_text.h"
#include "web/markup.h"

namespace grelvane {
namespace {

std::optional<std::string> textField(const WebRequest& request, const char* name) {
  std::string value = request.field(name);
  if (value.empty()) return std::nullopt;
  return value;
}

bool checkBoxOn(const WebRequest& request, const char* name, const char* onValue) {
  return ascii::equalsIgnoringCase(request.field(name), onValue);
}

// The text lands between single quotes as it is, so the caller must pass one that fits a script
// string: a bare quote or line break would stop the whole script, the way back included.
std::string alertOf(const std::string& scriptText) { return "alert('" + scriptText + "');"; }

HttpAnswer backToSettingsPage(const std::string& alerts, const std::string& sessionId, const std::string& notes) {
  return scriptAnswer(alerts + "window.location='config.htm?s=" + sessionId + notes + "'");
}

}  // namespace

SettingsForm settingsFormFromRequest(const WebRequest& request) {
  SettingsForm form;
  for (const SettingRow& row : settingRows()) {
    // Each pointer names a member of SettingsForm, and a row leaves null those that do not apply
    // to it. The dots bind tighter than ".*", so the value goes into the member of `form` that the
    // row points at.
    if (row.form.typed) form.*row.form.typed = textField(request, row.key);
    if (row.form.ticked) form.*row.form.ticked = checkBoxOn(request, row.key, "TRUE");
    if (row.form.tickedOrLeftOut) form.*row.form.tickedOrLeftOut = checkBoxOn(request, row.key, "TRUE");
  }
  // These two boxes send "1" where the rows' boxes send "TRUE", so they are read outside the loop.
  form.active = checkBoxOn(request, "ACTIVE", "1");
  form.testMode = checkBoxOn(request, "TEST_MODE", "1");
  return form;
}

namespace {

// The first case that applies wins, so a refusal hides the later ones. After a failed log-on test
// the banner is empty, because "Saved" alone would mislead beside serverBanner's "Saved, but ...".
std::string settingsUpdateBanner(const SettingsUpdateResult& result) {
  if (!result.refusal.empty()) return "Not saved: " + result.refusal;
  if (!result.fileWritten) return kSettingsFileUnwritten;
  if (const std::string unkept = secretsUnkeptText(result); !unkept.empty()) return unkept;
  return result.logonFailures.empty() ? "Saved" : "";
}

// No fault gives no banner. A refusal goes before a problem, and a fault with both texts empty
// counts as a server that did not answer.
std::string serverBanner(const std::string& server, const std::optional<LogonFault>& fault) {
  if (!fault) return "";
  // The server's own words; a line of a server is not meant to be long.
  constexpr std::size_t kLongestAnswerShown = 200;
  if (!fault->refusal.empty())
    return "Saved, but the " + server + " server refused the log-on: " +
           markup::firstCharacters(fault->refusal, kLongestAnswerShown);
  if (!fault->problem.empty())
    return "Saved, but the log-on to the " + server + " server failed: " + fault->problem + ".";
  return "Saved, but the " + server + " server could not be reached or did not answer.";
}

}  // namespace

HttpAnswer settingsUpdateAnswer(const SettingsUpdateResult& result, const std::string& sessionId) {
  // A refusal may repeat what was typed; the other alerts are fixed texts.
  std::string alerts = result.refusal.empty() ? "" : alertOf(markup::scriptString(result.refusal));
  // Each alert holds the script until the user closes it, so the browser leaves for the settings
  // page after the last one.
  for (const std::string& alert : result.passwordAlerts) alerts += alertOf(alert);
  for (const std::string& alert : result.signInAlerts) alerts += alertOf(alert);
  for (const std::string& failure : result.logonFailures) alerts += alertOf(failure);
  const std::string notes = noteField(settingsUpdateBanner(result)) +
                            noteField(serverBanner(result.mailProtocol, result.popFault), "popnote") +
                            noteField(serverBanner("SMTP", result.smtpFault), "smtpnote");
  return backToSettingsPage(alerts, sessionId, notes);
}

HttpAnswer settingsAlertAnswer(const std::vector<std::string>& alerts, const std::string& sessionId,
                               const std::string& banner) {
  // An alert may repeat what was typed.
  return backToSettingsPage(alertCalls(alerts), sessionId, noteField(banner));
}

}  // namespace grelvane
