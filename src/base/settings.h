#pragma once

#include <cstdint>
#include <string>

namespace grelvane {

class EventLog;

// The one settings record; field names are the keys of the settings file.
struct Settings {
  std::string EMAIL_ADDRESS;
  std::string SMTP_SERVER;
  std::string SMTP_USER;
  std::string SMTP_PASSWORD;
  std::string POP_SERVER;
  std::string POP_ACCOUNT;
  std::string POP_PASSWORD;
  std::string HTTP_PORT_CFG = "7000";
  int32_t listenPort = 7000;  // not in the file: the port in use
  int16_t CHECK_MIN = 30;
  int16_t SESSION_MIN = 30;
  int16_t MAX_SPAM_SIZE = 150;
  int16_t MAX_LINK_SIZE = 150;
  bool MAX_LINK_SIZE_ON = true;
  int16_t MESSAGES_PER_PAGE = 15;
  bool NEW_WINDOW = true;
  bool ACTIVATE_START = false;
  bool START_MINIMIZED = false;
  bool TEST_MODE = true;
  std::string MESSAGE_SERVER;  // host or host:port of the login page's message; empty: no fetch
  bool ALLOW_PLAIN_TEXT = false;  // a password may go to a server that offers no TLS
  // A FriendList match counts only when the provider's Authentication-Results header does not report the sender
  // as failed.
  bool FRIEND_NEEDS_AUTH = false;
  // OAuth2 log-on: "" (none, the passwords are used), "microsoft", "google" or "custom"; the scope and the three
  // endpoints are used only for "custom", the two big providers have theirs built in.
  std::string OAUTH2_PROVIDER;
  std::string OAUTH2_CLIENT_ID;
  std::string OAUTH2_CLIENT_SECRET;  // empty for a public client; stored protected like the passwords
  std::string OAUTH2_SCOPE;
  std::string OAUTH2_AUTHORIZE_URL;
  std::string OAUTH2_TOKEN_URL;
  std::string OAUTH2_DEVICE_URL;

  // What a save may have to write back of the passwords as the settings file held them: a protected value that
  // cannot be decrypted here (another user's key; the password counts as empty), or a hand-written one, which
  // stays as it was when no protection can be had. Empty for a value that decrypted.
  std::string filePOP_PASSWORD;
  std::string fileSMTP_PASSWORD;
  std::string fileOAUTH2_CLIENT_SECRET;

  bool operator==(const Settings&) const = default;
};

// Bounds of CHECK_MIN and SESSION_MIN, set by start-up.
struct MinuteBounds {
  int16_t checkMinLower = 10, checkMinUpper = 60;
  int16_t sessionMinLower = 10, sessionMinUpper = 60;
};

// The clamps: a text as typed or read into the field's value within its range.
void configCkCHECK_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value);
void configCkSESSION_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value);
void configCkMAX_SPAM_SIZE(const std::string& valueText, int16_t& value);
void configCkMAX_LINK_SIZE(const std::string& valueText, int16_t& value);

// The provider as stored: one of "", "microsoft", "google", "custom" in any letter case, else "".
std::string oauth2ProviderValue(const std::string& text);

// One "*" per character (UTF-8 sequences count as one character).
std::string passwordMask(const std::string& text);

// The settings file in use: "vorn-Grelvane.ini" when it exists in the program folder, else "Grelvane.ini".
std::string settingsFilePath(const std::string& programFolder);

// The record as the settings file holds it, each value through its rule; a missing file gives the defaults.
// `listenPort`, the port in use, stays unless the file gives another. A password that cannot be decrypted here
// counts as empty and is logged.
Settings readSettingsFile(const std::string& programFolder, const MinuteBounds& bounds, EventLog& log,
                          int32_t listenPort);
// The record for a look at the filter rules alone: the passwords stay empty, the password key is never read and
// nothing is logged.
Settings readSettingsWithoutPasswords(const std::string& programFolder);
// Replaces the settings file atomically with the record, passwords protected (what cannot be protected is logged).
// False when the new file is not in place; the old one then stays as it was.
bool writeSettingsFile(const std::string& programFolder, const Settings& settings, EventLog& log);

}  // namespace grelvane
