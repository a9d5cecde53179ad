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

std::string alertOf(const std::string& scriptText) { return "alert('" + scriptText + "');"; }

}  // namespace

SettingsForm settingsFormFromRequest(const WebRequest& request) {
  SettingsForm form;
  for (const SettingRow& row : settingRows()) {
    if (row.form.typed) form.*row.form.typed = textField(request, row.key);
    if (row.form.ticked) form.*row.form.ticked = checkBoxOn(request, row.key, "TRUE");
    if (row.form.tickedOrLeftOut) form.*row.form.tickedOrLeftOut = checkBoxOn(request, row.key, "TRUE");
  }
  form.active = checkBoxOn(request, "ACTIVE", "1");
  form.testMode = checkBoxOn(request, "TEST_MODE", "1");
  return form;
}

HttpAnswer settingsUpdateAnswer(const SettingsUpdateResult& result, const std::string& sessionId) {
  // A refusal may repeat what was typed; the other alerts are fixed texts.
  std::string alerts = result.refusal.empty() ? "" : alertOf(markup::scriptString(result.refusal));
  for (const std::string& alert : result.passwordAlerts) alerts += alertOf(alert);
  for (const std::string& alert : result.signInAlerts) alerts += alertOf(alert);
  for (const std::string& failure : result.logonFailures) alerts += alertOf(failure);
  return scriptAnswer(alerts + "window.location='config.htm?s=" + sessionId + "'");
}

}  // namespace grelvane
