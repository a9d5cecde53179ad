#include "base/settings.h"

#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/ascii_text.h"
#include "base/event_log.h"
#include "base/numbers.h"
#include "platform/atomic_file.h"
#include "platform/data_protection.h"

namespace grelvane {
namespace {

// Callers pass the whole line, key included, so a flag whose key itself contained "true" would be
// on whatever its value.
bool containsTrueIgnoringCase(const std::string& line) {
  return ascii::findIgnoringCase(line, "TRUE") != std::string::npos;
}

std::string trimSpaces(const std::string& text) { return std::string(ascii::trimBlanks(text)); }

// The longest key that the line starts with, so that a key that extends another is not taken for the shorter one.
const SettingRow* rowOfLine(const std::string& line) {
  // Only the start of the line is compared, without looking for the "=", so a longer unknown word
  // that begins with a key counts as that key.
  const SettingRow* found = nullptr;
  for (const SettingRow& row : settingRows())
    if (ascii::startsWithIgnoringCase(line, row.key) && (!found || std::strlen(row.key) > std::strlen(found->key)))
      found = &row;
  return found;
}

// Rows of other kinds hold a null number pointer and so cannot match a real member. The throw is
// reached only when a caller names a member that has no row.
const SettingRow& rowOfNumber(int16_t Settings::*member) {
  for (const SettingRow& row : settingRows())
    if (row.value.number == member) return row;
  throw std::logic_error("no setting has this member");
}

int16_t clampedAs(int16_t Settings::*member, const MinuteBounds& bounds, const std::string& valueText) {
  return settingClamp(settingRange(rowOfNumber(member), bounds), valueText);
}

// Empty text erases the entry, so "nothing kept" has a single form, which asInFile reports as "".
void keepAsInFile(Settings& s, const char* key, const std::string& text) {
  if (text.empty())
    s.secretsAsInFile.erase(key);
  else
    s.secretsAsInFile[key] = text;
}

std::string asInFile(const Settings& s, const char* key) {
  const auto found = s.secretsAsInFile.find(key);
  return found == s.secretsAsInFile.end() ? "" : found->second;
}

class SettingsReader {
 public:
  // Without `protection` (and `log`), the secrets stay empty and nothing is logged.
  SettingsReader(Settings& settings, const MinuteBounds& bounds, EventLog* log, platform::DataProtection* protection)
      : s_(settings), bounds_(bounds), log_(log), protection_(protection) {}

  void readLine(const std::string& line) {
    const SettingRow* row = rowOfLine(line);
    if (!row) return;
    // The first "=" splits the line, so a value may contain more of them: "KEY=a=b" gives "a=b".
    // Without any "=", the whole line serves as the value.
    const std::size_t equals = line.find('=');
    const std::string raw = equals == std::string::npos ? line : line.substr(equals + 1);
    apply(*row, raw, line);
  }

 private:
  void apply(const SettingRow& row, const std::string& raw, const std::string& line) {
    const std::string text = trimSpaces(raw);
    switch (row.kind) {
      case SettingKind::text: s_.*row.value.text = text; break;
      case SettingKind::secret: readSecret(row.key, text, s_.*row.value.text); break;
      case SettingKind::port: readPort(row, text); break;
      case SettingKind::clamped: s_.*row.value.number = settingClamp(settingRange(row, bounds_), text); break;
      case SettingKind::count: readCount(row, raw); break;
      case SettingKind::flag: s_.*row.value.flag = containsTrueIgnoringCase(line); break;
      case SettingKind::provider:
      case SettingKind::protocol: s_.*row.value.text = choiceValue(row.kind, text); break;
    }
  }

  // Keeps what a save may have to write back: a hand-written secret, or a protected one that cannot be decrypted
  // here. One that decrypts is protected afresh by the next save.
  void readSecret(const char* key, const std::string& text, std::string& secret) {
    if (!protection_) return;
    // Recorded before the outcome is known and withdrawn below once decryption succeeds, so both
    // other paths leave the entry in place.
    keepAsInFile(s_, key, text);
    if (!platform::DataProtection::isProtected(text)) {
      secret = text;  // written by hand; the next save protects it
      return;
    }
    if (auto plain = protection_->unprotect(text)) {
      secret = *plain;
      keepAsInFile(s_, key, "");
      return;
    }
    secret.clear();
    if (!log_) return;
    log_->LogWindowAdd(std::string("**The ") + key +
                       " of the settings file cannot be decrypted for this user; it counts as empty until it is "
                       "entered again.");
  }

  // The text is kept even when it is no number; listenPort then keeps the value the caller gave
  // it.
  void readPort(const SettingRow& row, const std::string& text) {
    s_.*row.value.text = text;
    if (auto port = numbers::roundedInt32(text)) s_.listenPort = *port;
  }

  void readCount(const SettingRow& row, const std::string& raw) {
    const auto value = numbers::strictRead(raw);
    if (!value) return;
    // Rounds down, also below zero: "2.9" gives 2 and "-2.5" gives -3. The range is checked before
    // the cast because converting a double that does not fit is undefined; a refused value leaves
    // the field as it was.
    const double whole = std::floor(*value);
    if (numbers::fitsInt16(whole)) s_.*row.value.number = static_cast<int16_t>(whole);
  }

  // The record and the bounds are held by reference, so both must outlive the reader.
  Settings& s_;
  const MinuteBounds& bounds_;
  EventLog* log_;
  platform::DataProtection* protection_;
};

void readSettingsLines(const std::string& programFolder, SettingsReader& reader) {
  std::ifstream file(settingsFilePath(programFolder), std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    // The stream is binary and getline removes only the LF, so the CR of a CR LF ending is dropped
    // here. A file that cannot be opened yields no lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reader.readLine(line);
  }
}

void reportRefusedKey(EventLog& log, const platform::DataProtection& protection) {
  if (protection.keyProblem().empty()) return;
  log.LogWindowAdd("**The password key " + protection.keyFile() + " is refused: " + protection.keyProblem() +
                   ". Protected passwords count as empty until it is mended.");
}

// The stored form of a secret: protected. An undecryptable value of the file goes back unchanged. When no
// protection can be had, a secret the file held in plain text stays as it was, and any other is left out: a
// secret is never written in the clear by the program. A secret left out is added to `leftOut`.
std::string storedSecret(EventLog& log, platform::DataProtection& protection, const char* key,
                         const std::string& secret, const std::string& asInFile, std::vector<std::string>& leftOut) {
  if (secret.empty()) return platform::DataProtection::isProtected(asInFile) ? asInFile : "";
  if (auto sealed = protection.protect(secret)) return *sealed;
  if (asInFile == secret) {
    log.LogWindowAdd(std::string("**Cannot protect the ") + key + "; it stays in the settings file as written.");
    return asInFile;
  }
  log.LogWindowAdd(std::string("**Cannot protect the ") + key + "; it is not written to the settings file.");
  leftOut.emplace_back(key);
  return "";
}

std::string storedValue(const SettingRow& row, const Settings& s, EventLog& log, platform::DataProtection& protection,
                        std::vector<std::string>& secretsLeftOut) {
  switch (row.kind) {
    case SettingKind::secret:
      return storedSecret(log, protection, row.key, trimSpaces(s.*row.value.text), asInFile(s, row.key),
                          secretsLeftOut);
    case SettingKind::clamped:
    case SettingKind::count: return std::to_string(s.*row.value.number);
    case SettingKind::flag: return s.*row.value.flag ? "TRUE" : "FALSE";
    case SettingKind::provider:
    case SettingKind::protocol: return choiceValue(row.kind, s.*row.value.text);
    case SettingKind::text:
    case SettingKind::port: break;
  }
  return trimSpaces(s.*row.value.text);
}

// Every key in the table's order, each line ended by CR LF.
std::string settingsFileText(const Settings& s, EventLog& log, platform::DataProtection& protection,
                             std::vector<std::string>& secretsLeftOut) {
  std::ostringstream out;
  for (const SettingRow& row : settingRows())
    out << row.key << '=' << storedValue(row, s, log, protection, secretsLeftOut) << "\r\n";
  return out.str();
}

}  // namespace

int16_t settingClamp(Range range, const std::string& valueText) {
  const double n = numbers::lenientRead(valueText);
  if (n < range.lower) return static_cast<int16_t>(range.lower);
  if (n <= range.upper) return static_cast<int16_t>(numbers::roundHalfEven(n));
  return static_cast<int16_t>(range.upper);
}

void configCkCHECK_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value) {
  value = clampedAs(&Settings::CHECK_MIN, bounds, valueText);
}
void configCkSESSION_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value) {
  value = clampedAs(&Settings::SESSION_MIN, bounds, valueText);
}
void configCkMAX_SPAM_SIZE(const std::string& valueText, int16_t& value) {
  // The default bounds passed here would matter only if the row pointed to one of the MinuteBounds
  // ranges; otherwise its own range applies.
  value = clampedAs(&Settings::MAX_SPAM_SIZE, {}, valueText);
}
void configCkMAX_LINK_SIZE(const std::string& valueText, int16_t& value) {
  value = clampedAs(&Settings::MAX_LINK_SIZE, {}, valueText);
}

std::string oauth2ProviderValue(const std::string& text) { return choiceValue(SettingKind::provider, text); }

bool imapInUse(const Settings& settings) {
  return choiceValue(SettingKind::protocol, settings.MAIL_PROTOCOL) == "IMAP";
}

const char* mailProtocolName(const Settings& settings) { return imapInUse(settings) ? "IMAP" : "POP3"; }

const std::string& mailServerInUse(const Settings& settings) {
  return imapInUse(settings) ? settings.IMAP_SERVER : settings.POP_SERVER;
}

std::string passwordMask(const std::string& text) {
  std::string mask;
  // "é" is the bytes C3 A9: C3 adds a "*", A9 does not. settingsFormApply takes a text with a "*"
  // as an untouched mask and keeps the stored secret.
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
  // Set before the lines are read, so that a port in the file can replace it.
  settings.listenPort = listenPort;
  platform::DataProtection protection;
  SettingsReader reader(settings, bounds, &log, &protection);
  readSettingsLines(programFolder, reader);
  reportRefusedKey(log, protection);
  return settings;
}

// Do not save this record: its secrets and secretsAsInFile are both empty, so writeSettingsFile
// would write empty passwords over the stored ones.
Settings readSettingsWithoutPasswords(const std::string& programFolder) {
  Settings settings;
  const MinuteBounds bounds;
  SettingsReader reader(settings, bounds, nullptr, nullptr);
  readSettingsLines(programFolder, reader);
  return settings;
}

SettingsFileWrite writeSettingsFile(const std::string& programFolder, const Settings& settings, EventLog& log) {
  platform::DataProtection protection;
  SettingsFileWrite written;
  const std::string text = settingsFileText(settings, log, protection, written.secretsLeftOut);
  reportRefusedKey(log, protection);
  written.inPlace = platform::replaceFile(settingsFilePath(programFolder), text);
  return written;
}

}  // namespace grelvane
