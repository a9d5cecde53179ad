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
  form.HTTP_PORT_CFG = textField(request, "HTTP_PORT_CFG");
  form.CHECK_MIN = textField(request, "CHECK_MIN");
  form.SESSION_MIN = textField(request, "SESSION_MIN");
  form.EMAIL_ADDRESS = textField(request, "EMAIL_ADDRESS");
  form.POP_SERVER = textField(request, "POP_SERVER");
  form.POP_ACCOUNT = textField(request, "POP_ACCOUNT");
  form.POP_PASSWORD = textField(request, "POP_PASSWORD");
  form.SMTP_SERVER = textField(request, "SMTP_SERVER");
  form.SMTP_USER = textField(request, "SMTP_USER");
  form.SMTP_PASSWORD = textField(request, "SMTP_PASSWORD");
  form.MAX_SPAM_SIZE = textField(request, "MAX_SPAM_SIZE");
  form.MAX_LINK_SIZE = textField(request, "MAX_LINK_SIZE");
  form.MESSAGES_PER_PAGE = textField(request, "MESSAGES_PER_PAGE");
  form.NEW_WINDOW = checkBoxOn(request, "NEW_WINDOW", "TRUE");
  form.MAX_LINK_SIZE_ON = checkBoxOn(request, "MAX_LINK_SIZE_ON", "TRUE");
  form.ALLOW_PLAIN_TEXT = checkBoxOn(request, "ALLOW_PLAIN_TEXT", "TRUE");
  form.FRIEND_NEEDS_AUTH = checkBoxOn(request, "FRIEND_NEEDS_AUTH", "TRUE");
  form.OAUTH2_PROVIDER = textField(request, "OAUTH2_PROVIDER");
  form.OAUTH2_CLIENT_ID = textField(request, "OAUTH2_CLIENT_ID");
  form.OAUTH2_CLIENT_SECRET = textField(request, "OAUTH2_CLIENT_SECRET");
  form.OAUTH2_SCOPE = textField(request, "OAUTH2_SCOPE");
  form.OAUTH2_AUTHORIZE_URL = textField(request, "OAUTH2_AUTHORIZE_URL");
  form.OAUTH2_TOKEN_URL = textField(request, "OAUTH2_TOKEN_URL");
  form.OAUTH2_DEVICE_URL = textField(request, "OAUTH2_DEVICE_URL");
  form.active = checkBoxOn(request, "ACTIVE", "1");
  form.testMode = checkBoxOn(request, "TEST_MODE", "1");
  return form;
}

HttpAnswer settingsUpdateAnswer(const SettingsUpdateResult& result, const std::string& sessionId) {
  // A refusal may repeat what was typed; the log-on failures are fixed texts.
  std::string alerts = result.refusal.empty() ? "" : alertOf(markup::scriptString(result.refusal));
  for (const std::string& failure : result.logonFailures) alerts += alertOf(failure);
  return scriptAnswer(alerts + "window.location='config.htm?s=" + sessionId + "'");
}

}  // namespace grelvane
