#include "base/settings_form.h"

#include <algorithm>
#include <utility>

#include "base/numbers.h"

namespace grelvane {
namespace {

// The typed text is a whole number where the setting's rule asks for one.
bool wholeWhereNeeded(const SettingRow& row, const std::string& typed) {
  if (row.kind == SettingKind::port) return numbers::roundedInt32(typed).has_value();
  if (row.kind == SettingKind::count) return numbers::roundedInt16(typed).has_value();
  return true;
}

std::optional<std::string> refusalOf(const SettingsForm& form) {
  for (const SettingRow& row : settingRows()) {
    if (!row.form.typed) continue;
    const std::optional<std::string>& typed = form.*row.form.typed;
    if (typed && !wholeWhereNeeded(row, *typed)) return row.refusal;
  }
  return std::nullopt;
}

void storeTyped(const SettingRow& row, const MinuteBounds& bounds, const std::string& typed, Settings& s) {
  switch (row.kind) {
    case SettingKind::text:
    case SettingKind::port: s.*row.value.text = typed; break;  // the listener takes a new port at the next start
    // The box of a secret shows its mask, so a text that holds a "*" keeps the stored one.
    case SettingKind::secret:
      if (typed.find('*') == std::string::npos) s.*row.value.text = typed;
      break;
    case SettingKind::clamped: s.*row.value.number = settingClamp(settingRange(row, bounds), typed); break;
    case SettingKind::count: s.*row.value.number = *numbers::roundedInt16(typed); break;
    case SettingKind::provider:
    case SettingKind::protocol: s.*row.value.text = choiceValue(row.kind, typed); break;
    case SettingKind::flag: break;
  }
}

void store(const SettingRow& row, const MinuteBounds& bounds, const SettingsForm& form, Settings& s) {
  if (row.form.typed && form.*row.form.typed) storeTyped(row, bounds, *(form.*row.form.typed), s);
  if (row.form.ticked) s.*row.value.flag = form.*row.form.ticked;
  if (row.form.tickedOrLeftOut && form.*row.form.tickedOrLeftOut)
    s.*row.value.flag = *(form.*row.form.tickedOrLeftOut);
}

// The secrets in the order the alerts name their servers, the mailbox's first; each as the user knows it.
std::vector<std::string> secretsNamed(std::vector<std::string> keys, const std::string& mailProtocol) {
  const std::vector<std::pair<std::string, std::string>> known = {{"POP_PASSWORD", mailProtocol + " password"},
                                                                  {"SMTP_PASSWORD", "SMTP password"},
                                                                  {"OAUTH2_CLIENT_SECRET", "OAuth2 client secret"}};
  const auto rank = [&known](const std::string& key) {
    return std::find_if(known.begin(), known.end(), [&key](const auto& entry) { return entry.first == key; });
  };
  std::stable_sort(keys.begin(), keys.end(), [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
  for (std::string& key : keys)
    if (const auto entry = rank(key); entry != known.end()) key = entry->second;
  return keys;
}

// "Saved, but the POP3 password holds ..." for the keys of the secrets left out; empty for none.
std::string unkeptText(const std::vector<std::string>& keys, const std::string& mailProtocol) {
  if (keys.empty()) return "";
  const std::vector<std::string> names = secretsNamed(keys, mailProtocol);
  std::string named;
  for (std::size_t i = 0; i < names.size(); ++i)
    named += (i == 0 ? "the " : i + 1 == names.size() ? " and the " : ", the ") + names[i];
  const bool one = names.size() == 1;
  return "Saved, but " + named + (one ? " holds" : " hold") + " only until Grelvane closes: " +
         (one ? "it" : "they") + " could not be protected, so the settings file does not keep " +
         (one ? "it." : "them.");
}

}  // namespace

std::optional<std::string> settingsFormApply(Settings& settings, const MinuteBounds& bounds,
                                             const SettingsForm& form) {
  if (auto refusal = refusalOf(form)) return refusal;
  for (const SettingRow& row : settingRows()) store(row, bounds, form, settings);
  return std::nullopt;
}

std::string secretsUnkeptText(const SettingsUpdateResult& result) {
  if (!result.fileWritten) return "";  // a file not written keeps none of the save
  return unkeptText(result.secretsUnkept, result.mailProtocol);
}

std::string settingsFileNote(const SettingsFileWrite& written, const std::string& mailProtocol) {
  if (!written.inPlace) return kSettingsFileUnwritten;
  return unkeptText(written.secretsLeftOut, mailProtocol);
}

}  // namespace grelvane
