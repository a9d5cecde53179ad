#include "base/settings_form.h"

#include "base/numbers.h"

namespace grelvane {
namespace {

void storeText(const std::optional<std::string>& typed, std::string& setting) {
  if (typed) setting = *typed;
}

// The box of a password shows its mask, so a text that holds a "*" keeps the stored one.
void storePassword(const std::optional<std::string>& typed, std::string& password) {
  if (typed && typed->find('*') == std::string::npos) password = *typed;
}

void storeOAuth2(const SettingsForm& form, Settings& s) {
  if (form.OAUTH2_PROVIDER) s.OAUTH2_PROVIDER = oauth2ProviderValue(*form.OAUTH2_PROVIDER);
  storeText(form.OAUTH2_CLIENT_ID, s.OAUTH2_CLIENT_ID);
  storePassword(form.OAUTH2_CLIENT_SECRET, s.OAUTH2_CLIENT_SECRET);
  storeText(form.OAUTH2_SCOPE, s.OAUTH2_SCOPE);
  storeText(form.OAUTH2_AUTHORIZE_URL, s.OAUTH2_AUTHORIZE_URL);
  storeText(form.OAUTH2_TOKEN_URL, s.OAUTH2_TOKEN_URL);
  storeText(form.OAUTH2_DEVICE_URL, s.OAUTH2_DEVICE_URL);
}

}  // namespace

std::optional<std::string> settingsFormApply(Settings& settings, const MinuteBounds& bounds,
                                             const SettingsForm& form) {
  const auto port = form.HTTP_PORT_CFG ? numbers::roundedInt32(*form.HTTP_PORT_CFG) : settings.listenPort;
  if (!port) return "HTTP Port must be a whole number.";
  const auto perPage =
      form.MESSAGES_PER_PAGE ? numbers::roundedInt16(*form.MESSAGES_PER_PAGE) : settings.MESSAGES_PER_PAGE;
  if (!perPage) return "Messages Per Page must be a whole number from -32768 to 32767.";

  Settings& s = settings;
  s.NEW_WINDOW = form.NEW_WINDOW;
  storeText(form.HTTP_PORT_CFG, s.HTTP_PORT_CFG);  // listenPort stays: the listener moves at the next start
  if (form.CHECK_MIN) configCkCHECK_MIN(bounds, *form.CHECK_MIN, s.CHECK_MIN);
  if (form.SESSION_MIN) configCkSESSION_MIN(bounds, *form.SESSION_MIN, s.SESSION_MIN);
  storeText(form.EMAIL_ADDRESS, s.EMAIL_ADDRESS);
  storeText(form.POP_SERVER, s.POP_SERVER);
  storeText(form.POP_ACCOUNT, s.POP_ACCOUNT);
  storePassword(form.POP_PASSWORD, s.POP_PASSWORD);
  storeText(form.SMTP_SERVER, s.SMTP_SERVER);
  storeText(form.SMTP_USER, s.SMTP_USER);
  storePassword(form.SMTP_PASSWORD, s.SMTP_PASSWORD);
  if (form.MAX_SPAM_SIZE) configCkMAX_SPAM_SIZE(*form.MAX_SPAM_SIZE, s.MAX_SPAM_SIZE);
  if (form.MAX_LINK_SIZE) configCkMAX_LINK_SIZE(*form.MAX_LINK_SIZE, s.MAX_LINK_SIZE);
  s.MAX_LINK_SIZE_ON = form.MAX_LINK_SIZE_ON;
  s.MESSAGES_PER_PAGE = *perPage;
  if (form.ALLOW_PLAIN_TEXT) s.ALLOW_PLAIN_TEXT = *form.ALLOW_PLAIN_TEXT;
  if (form.FRIEND_NEEDS_AUTH) s.FRIEND_NEEDS_AUTH = *form.FRIEND_NEEDS_AUTH;
  storeOAuth2(form, s);
  return std::nullopt;
}

}  // namespace grelvane
