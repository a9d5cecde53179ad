#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/settings_table.h"

namespace grelvane {

class EventLog;

// The one settings record; field names are the keys of the settings file (settings_table.inc).
struct Settings {
#define GRELVANE_SETTING(KEY, KIND, DEFAULT, ...) SettingType<SettingKind::KIND> KEY = DEFAULT;
#include "base/settings_table.inc"
  int32_t listenPort = 7000;  // not in the file: the port in use

  // What a save may have to write back of a secret as the settings file held it, by key: a protected value that
  // cannot be decrypted here (another user's key; the secret counts as empty), or a hand-written one, which stays
  // as it was when no protection can be had. No entry for a value that decrypted.
  std::map<std::string, std::string, std::less<>> secretsAsInFile;

  bool operator==(const Settings&) const = default;
};

// The clamp: the lenient number, the lower bound below it, the nearest integer (half to even) up to the upper
// bound.
int16_t settingClamp(Range range, const std::string& valueText);

// The clamps of the settings that have one: a text as typed or read into the field's value within its range.
void configCkCHECK_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value);
void configCkSESSION_MIN(const MinuteBounds& bounds, const std::string& valueText, int16_t& value);
void configCkMAX_SPAM_SIZE(const std::string& valueText, int16_t& value);
void configCkMAX_LINK_SIZE(const std::string& valueText, int16_t& value);

// The provider as stored: one of "", "microsoft", "google", "custom" in any letter case, else "".
std::string oauth2ProviderValue(const std::string& text);

// Whether the mailbox is read over IMAP (MAIL_PROTOCOL), and the server setting that it is read from then:
// IMAP_SERVER, else POP_SERVER.
bool imapInUse(const Settings& settings);
const std::string& mailServerInUse(const Settings& settings);
// "IMAP" or "POP3", for the texts that name the mail server.
const char* mailProtocolName(const Settings& settings);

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
// What a write of the settings file did: whether the new file is in place (the old one stays as it was when not),
// and the keys of the secrets it does not hold because they could not be protected; those hold only in the record.
struct SettingsFileWrite {
  bool inPlace = false;
  std::vector<std::string> secretsLeftOut;
};
// Replaces the settings file atomically with the record, passwords protected (what cannot be protected is logged).
SettingsFileWrite writeSettingsFile(const std::string& programFolder, const Settings& settings, EventLog& log);

}  // namespace grelvane
