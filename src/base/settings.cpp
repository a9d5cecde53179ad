#include "base/settings.h"

#include <QFileInfo>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/ascii_text.h"
#include "base/event_log.h"
#include "base/numbers.h"
#include "platform/atomic_file.h"
#include "platform/data_protection.h"

namespace grelvane {
namespace {

// Keys in the order in which a line is matched against them: MAX_LINK_SIZE_ON before MAX_LINK_SIZE, so that its
// lines are not taken for the shorter key.
enum class Key {
  EMAIL_ADDRESS, SMTP_SERVER, SMTP_USER, SMTP_PASSWORD, POP_SERVER, POP_ACCOUNT, POP_PASSWORD, HTTP_PORT_CFG,
  CHECK_MIN, SESSION_MIN, MAX_SPAM_SIZE, MAX_LINK_SIZE_ON, MAX_LINK_SIZE, MESSAGES_PER_PAGE, NEW_WINDOW,
  ACTIVATE_START, START_MINIMIZED, TEST_MODE, MESSAGE_SERVER, ALLOW_PLAIN_TEXT, FRIEND_NEEDS_AUTH,
  OAUTH2_PROVIDER, OAUTH2_CLIENT_ID, OAUTH2_CLIENT_SECRET, OAUTH2_SCOPE, OAUTH2_AUTHORIZE_URL, OAUTH2_TOKEN_URL,
  OAUTH2_DEVICE_URL
};

struct KeyName {
  Key key;
  const char* name;
};

constexpr KeyName kReadingOrder[] = {
    {Key::EMAIL_ADDRESS, "EMAIL_ADDRESS"},     {Key::SMTP_SERVER, "SMTP_SERVER"},
    {Key::SMTP_USER, "SMTP_USER"},             {Key::SMTP_PASSWORD, "SMTP_PASSWORD"},
    {Key::POP_SERVER, "POP_SERVER"},           {Key::POP_ACCOUNT, "POP_ACCOUNT"},
    {Key::POP_PASSWORD, "POP_PASSWORD"},       {Key::HTTP_PORT_CFG, "HTTP_PORT_CFG"},
    {Key::CHECK_MIN, "CHECK_MIN"},             {Key::SESSION_MIN, "SESSION_MIN"},
    {Key::MAX_SPAM_SIZE, "MAX_SPAM_SIZE"},     {Key::MAX_LINK_SIZE_ON, "MAX_LINK_SIZE_ON"},
    {Key::MAX_LINK_SIZE, "MAX_LINK_SIZE"},     {Key::MESSAGES_PER_PAGE, "MESSAGES_PER_PAGE"},
    {Key::NEW_WINDOW, "NEW_WINDOW"},           {Key::ACTIVATE_START, "ACTIVATE_START"},
    {Key::START_MINIMIZED, "START_MINIMIZED"}, {Key::TEST_MODE, "TEST_MODE"},
    {Key::MESSAGE_SERVER, "MESSAGE_SERVER"},   {Key::ALLOW_PLAIN_TEXT, "ALLOW_PLAIN_TEXT"},
    {Key::FRIEND_NEEDS_AUTH, "FRIEND_NEEDS_AUTH"},
    {Key::OAUTH2_PROVIDER, "OAUTH2_PROVIDER"}, {Key::OAUTH2_CLIENT_ID, "OAUTH2_CLIENT_ID"},
    {Key::OAUTH2_CLIENT_SECRET, "OAUTH2_CLIENT_SECRET"}, {Key::OAUTH2_SCOPE, "OAUTH2_SCOPE"},
    {Key::OAUTH2_AUTHORIZE_URL, "OAUTH2_AUTHORIZE_URL"}, {Key::OAUTH2_TOKEN_URL, "OAUTH2_TOKEN_URL"},
    {Key::OAUTH2_DEVICE_URL, "OAUTH2_DEVICE_URL"},
};

bool containsTrueIgnoringCase(const std::string& line) {
  return ascii::findIgnoringCase(line, "TRUE") != std::string::npos;
}

std::string trimSpaces(const std::string& text) { return std::string(ascii::trimBlanks(text)); }

const KeyName* keyOfLine(const std::string& line) {
  for (const KeyName& entry : kReadingOrder)
    if (ascii::startsWithIgnoringCase(line, entry.name)) return &entry;
  return nullptr;
}

// A clamp: the lenient number, the lower bound below it, the nearest integer (half to even) up to the upper bound.
int16_t clamped(const std::string& valueText, int16_t lower, int16_t upper) {
  const double n = numbers::lenientRead(valueText);
  if (n < lower) return lower;
  if (n <= upper) return static_cast<int16_t>(numbers::roundHalfEven(n));
  return upper;
}

class SettingsReader {
 public:
  // Without `protection` (and `log`), the passwords stay empty and nothing is logged.
  SettingsReader(Settings& settings, const MinuteBounds& bounds, EventLog* log, platform::DataProtection* protection)
      : s_(settings), bounds_(bounds), log_(log), protection_(protection) {}

  void readLine(const std::string& line) {
    const KeyName* key = keyOfLine(line);
    if (!key) return;
    const std::size_t equals = line.find('=');
    const std::string raw = equals == std::string::npos ? line : line.substr(equals + 1);
    apply(*key, raw, line);
  }

 private:
  void apply(const KeyName& key, const std::string& raw, const std::string& line) {
    const std::string text = trimSpaces(raw);
    switch (key.key) {
      case Key::EMAIL_ADDRESS: s_.EMAIL_ADDRESS = text; break;
      case Key::SMTP_SERVER: s_.SMTP_SERVER = text; break;
      case Key::SMTP_USER: s_.SMTP_USER = text; break;
      case Key::SMTP_PASSWORD: readPassword(key.name, text, s_.SMTP_PASSWORD, s_.fileSMTP_PASSWORD); break;
      case Key::POP_SERVER: s_.POP_SERVER = text; break;
      case Key::POP_ACCOUNT: s_.POP_ACCOUNT = text; break;
      case Key::POP_PASSWORD: readPassword(key.name, text, s_.POP_PASSWORD, s_.filePOP_PASSWORD); break;
      case Key::HTTP_PORT_CFG: readPort(text); break;
      case Key::CHECK_MIN: configCkCHECK_MIN(bounds_, text, s_.CHECK_MIN); break;
      case Key::SESSION_MIN: configCkSESSION_MIN(bounds_, text, s_.SESSION_MIN); break;
      case Key::MAX_SPAM_SIZE: configCkMAX_SPAM_SIZE(text, s_.MAX_SPAM_SIZE); break;
      case Key::MAX_LINK_SIZE: configCkMAX_LINK_SIZE(text, s_.MAX_LINK_SIZE); break;
      case Key::MESSAGES_PER_PAGE: readMessagesPerPage(raw); break;
      case Key::MAX_LINK_SIZE_ON: s_.MAX_LINK_SIZE_ON = containsTrueIgnoringCase(line); break;
      case Key::NEW_WINDOW: s_.NEW_WINDOW = containsTrueIgnoringCase(line); break;
      case Key::ACTIVATE_START: s_.ACTIVATE_START = containsTrueIgnoringCase(line); break;
      case Key::START_MINIMIZED: s_.START_MINIMIZED = containsTrueIgnoringCase(line); break;
      case Key::TEST_MODE: s_.TEST_MODE = containsTrueIgnoringCase(line); break;
      case Key::MESSAGE_SERVER: s_.MESSAGE_SERVER = text; break;
      case Key::ALLOW_PLAIN_TEXT: s_.ALLOW_PLAIN_TEXT = containsTrueIgnoringCase(line); break;
      case Key::FRIEND_NEEDS_AUTH: s_.FRIEND_NEEDS_AUTH = containsTrueIgnoringCase(line); break;
      default: applyOAuth2(key, text); break;
    }
  }

  void applyOAuth2(const KeyName& key, const std::string& text) {
    switch (key.key) {
      case Key::OAUTH2_PROVIDER: s_.OAUTH2_PROVIDER = oauth2ProviderValue(text); break;
      case Key::OAUTH2_CLIENT_ID: s_.OAUTH2_CLIENT_ID = text; break;
      case Key::OAUTH2_CLIENT_SECRET:
        readPassword(key.name, text, s_.OAUTH2_CLIENT_SECRET, s_.fileOAUTH2_CLIENT_SECRET);
        break;
      case Key::OAUTH2_SCOPE: s_.OAUTH2_SCOPE = text; break;
      case Key::OAUTH2_AUTHORIZE_URL: s_.OAUTH2_AUTHORIZE_URL = text; break;
      case Key::OAUTH2_TOKEN_URL: s_.OAUTH2_TOKEN_URL = text; break;
      case Key::OAUTH2_DEVICE_URL: s_.OAUTH2_DEVICE_URL = text; break;
      default: break;
    }
  }

  // `asInFile` keeps what a save may have to write back: a hand-written password, or a protected one that cannot
  // be decrypted here. One that decrypts is protected afresh by the next save.
  void readPassword(const char* key, const std::string& text, std::string& password, std::string& asInFile) {
    if (!protection_) return;
    asInFile = text;
    if (!platform::DataProtection::isProtected(text)) {
      password = text;  // written by hand; the next save protects it
      return;
    }
    if (auto plain = protection_->unprotect(text)) {
      password = *plain;
      asInFile.clear();
      return;
    }
    password.clear();
    if (!log_) return;
    log_->LogWindowAdd(std::string("**The ") + key +
                       " of the settings file cannot be decrypted for this user; it counts as empty until it is "
                       "entered again.");
  }

  void readPort(const std::string& text) {
    s_.HTTP_PORT_CFG = text;
    if (auto port = numbers::roundedInt32(text)) s_.listenPort = *port;
  }

  void readMessagesPerPage(const std::string& raw) {
    const auto value = numbers::strictRead(raw);
    if (!value) return;
    const double whole = std::floor(*value);
    if (numbers::fitsInt16(whole)) s_.MESSAGES_PER_PAGE = static_cast<int16_t>(whole);
  }

  Settings& s_;
  const MinuteBounds& bounds_;
  EventLog* log_;
  platform::DataProtection* protection_;
};

void readSettingsLines(const std::string& programFolder, SettingsReader& reader) {
  std::ifstream file(settingsFilePath(programFolder), std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reader.readLine(line);
  }
}

std::string boolText(bool value) { return value ? "TRUE" : "FALSE"; }

void reportRefusedKey(EventLog& log, const platform::DataProtection& protection) {
  if (protection.keyProblem().empty()) return;
  log.LogWindowAdd("**The password key " + protection.keyFile() + " is refused: " + protection.keyProblem() +
                   ". Protected passwords count as empty until it is mended.");
}

// The stored form of a password: protected. An undecryptable value of the file goes back unchanged. When no
// protection can be had, a password the file held in plain text stays as it was, and any other is left out: a
// password is never written in the clear by the program.
std::string storedPassword(EventLog& log, platform::DataProtection& protection, const char* key,
                           const std::string& password, const std::string& asInFile) {
  if (password.empty()) return platform::DataProtection::isProtected(asInFile) ? asInFile : "";
  if (auto sealed = protection.protect(password)) return *sealed;
  if (asInFile == password) {
    log.LogWindowAdd(std::string("**Cannot protect the ") + key + "; it stays in the settings file as written.");
    return asInFile;
  }
  log.LogWindowAdd(std::string("**Cannot protect the ") + key + "; it is not written to the settings file.");
  return "";
}

std::string settingsFileText(const Settings& s, EventLog& log, platform::DataProtection& protection) {
  std::ostringstream out;
  auto line = [&out](const char* key, const std::string& value) { out << key << '=' << value << "\r\n"; };
  line("EMAIL_ADDRESS", trimSpaces(s.EMAIL_ADDRESS));
  line("SMTP_SERVER", trimSpaces(s.SMTP_SERVER));
  line("SMTP_USER", trimSpaces(s.SMTP_USER));
  line("SMTP_PASSWORD", storedPassword(log, protection, "SMTP_PASSWORD", trimSpaces(s.SMTP_PASSWORD),
                                       s.fileSMTP_PASSWORD));
  line("POP_SERVER", trimSpaces(s.POP_SERVER));
  line("POP_ACCOUNT", trimSpaces(s.POP_ACCOUNT));
  line("POP_PASSWORD", storedPassword(log, protection, "POP_PASSWORD", trimSpaces(s.POP_PASSWORD),
                                      s.filePOP_PASSWORD));
  line("HTTP_PORT_CFG", trimSpaces(s.HTTP_PORT_CFG));
  line("CHECK_MIN", std::to_string(s.CHECK_MIN));
  line("SESSION_MIN", std::to_string(s.SESSION_MIN));
  line("MAX_SPAM_SIZE", std::to_string(s.MAX_SPAM_SIZE));
  line("MAX_LINK_SIZE", std::to_string(s.MAX_LINK_SIZE));
  line("MESSAGES_PER_PAGE", std::to_string(s.MESSAGES_PER_PAGE));
  line("NEW_WINDOW", boolText(s.NEW_WINDOW));
  line("MAX_LINK_SIZE_ON", boolText(s.MAX_LINK_SIZE_ON));
  line("ACTIVATE_START", boolText(s.ACTIVATE_START));
  line("START_MINIMIZED", boolText(s.START_MINIMIZED));
  line("TEST_MODE", boolText(s.TEST_MODE));
  line("MESSAGE_SERVER", trimSpaces(s.MESSAGE_SERVER));
  line("ALLOW_PLAIN_TEXT", boolText(s.ALLOW_PLAIN_TEXT));  // keys added later come after the older ones
  line("FRIEND_NEEDS_AUTH", boolText(s.FRIEND_NEEDS_AUTH));
  line("OAUTH2_PROVIDER", oauth2ProviderValue(s.OAUTH2_PROVIDER));
  line("OAUTH2_CLIENT_ID", trimSpaces(s.OAUTH2_CLIENT_ID));
  line("OAUTH2_CLIENT_SECRET", storedPassword(log, protection, "OAUTH2_CLIENT_SECRET",
                                              trimSpaces(s.OAUTH2_CLIENT_SECRET), s.fileOAUTH2_CLIENT_SECRET));
  line("OAUTH2_SCOPE", trimSpaces(s.OAUTH2_SCOPE));
  line("OAUTH2_AUTHORIZE_URL", trimSpaces(s.OAUTH2_AUTHORIZE_URL));
  line("OAUTH2_TOKEN_URL", trimSpaces(s.OAUTH2_TOKEN_URL));
  line("OAUTH2_DEVICE_URL", trimSpaces(s.OAUTH2_DEVICE_URL));
  return out.str();
}

}  // namespace

void configCkCHECK_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value) {
  value = clamped(valueText, bounds.checkMinLower, bounds.checkMinUpper);
}
void configCkSESSION_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value) {
  value = clamped(valueText, bounds.sessionMinLower, bounds.sessionMinUpper);
}
void configCkMAX_SPAM_SIZE(const std::string& valueText, int16_t& value) { value = clamped(valueText, 10, 30000); }
void configCkMAX_LINK_SIZE(const std::string& valueText, int16_t& value) { value = clamped(valueText, 10, 30000); }

std::string oauth2ProviderValue(const std::string& text) {
  for (const char* provider : {"microsoft", "google", "custom"})
    if (ascii::equalsIgnoringCase(ascii::trimBlanks(text), provider)) return provider;
  return "";
}

std::string passwordMask(const std::string& text) {
  std::string mask;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) mask += '*';  // continuation bytes belong to the character before
  return mask;
}

std::string settingsFilePath(const std::string& programFolder) {
  const std::string alternative = programFolder + "/vorn-Grelvane.ini";
  if (QFileInfo::exists(QString::fromStdString(alternative))) return alternative;
  return programFolder + "/Grelvane.ini";
}

Settings readSettingsFile(const std::string& programFolder, const MinuteBounds& bounds, EventLog& log,
                          int32_t listenPort) {
  Settings settings;
  settings.listenPort = listenPort;
  platform::DataProtection protection;
  SettingsReader reader(settings, bounds, &log, &protection);
  readSettingsLines(programFolder, reader);
  reportRefusedKey(log, protection);
  return settings;
}

Settings readSettingsWithoutPasswords(const std::string& programFolder) {
  Settings settings;
  const MinuteBounds bounds;
  SettingsReader reader(settings, bounds, nullptr, nullptr);
  readSettingsLines(programFolder, reader);
  return settings;
}

bool writeSettingsFile(const std::string& programFolder, const Settings& settings, EventLog& log) {
  platform::DataProtection protection;
  const std::string text = settingsFileText(settings, log, protection);
  reportRefusedKey(log, protection);
  return platform::replaceFile(settingsFilePath(programFolder), text);
}

}  // namespace grelvane
