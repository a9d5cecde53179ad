#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

// The description of the settings that the settings file, the settings form, the settings page and the dialog
// read; the rows themselves are in settings_table.inc.
namespace grelvane {

struct Settings;
struct SettingsForm;

enum class SettingKind {
  text,      // trimmed text
  secret,    // trimmed text, stored protected, shown masked
  port,      // trimmed text whose whole number (rounded half to even) is the port to listen on
  clamped,   // 16-bit whole number, the lenient number brought into its range
  count,     // 16-bit whole number without range: the file's value rounded down, a form's half to even
  flag,      // TRUE or FALSE; a line with TRUE anywhere in it is on
  provider,  // one of the OAuth2 providers in any letter case, else none
  protocol,  // the mail protocol, POP3 or IMAP in any letter case, else POP3
};

// One value that a choice setting (provider, protocol) may take: as stored, as the dialog shows it, and the
// marker that the settings page puts inside its option.
struct SettingChoice {
  const char* value;
  const char* caption;
  const char* marker;
};
// The values of a choice setting, its default first; empty for the other kinds.
std::span<const SettingChoice> settingChoices(SettingKind kind);
constexpr bool isChoice(SettingKind kind) { return kind == SettingKind::provider || kind == SettingKind::protocol; }
// The stored value of a choice setting for a text: the choice it names in any letter case, else the default.
std::string choiceValue(SettingKind kind, const std::string& text);

enum class SettingEdit {
  fileOnly,     // only in the settings file
  shownOnPage,  // shown on the settings page, set in the settings file only
  text,         // a text field of the forms; left out or sent empty, the setting stays
  check,        // a check box of the forms; left out, it is off
  checkKept,    // a check box of the forms; left out of a form, the setting stays
};

template <SettingKind kind>
using SettingType =
    std::conditional_t<kind == SettingKind::flag, bool,
                       std::conditional_t<kind == SettingKind::clamped || kind == SettingKind::count, int16_t,
                                          std::string>>;

struct Range {
  int32_t lower, upper;
};

// Bounds of CHECK_MIN and SESSION_MIN, set by start-up.
struct MinuteBounds {
  Range checkMin{10, 60};
  Range sessionMin{10, 60};
};

// The groups of the settings dialog, in the order it shows them (the settings page has the same).
enum class DialogGroup { mailbox, filtering, web, oauth2 };

struct DialogField {
  int order = 0;                // place among the dialog's rows; 0: not in the dialog
  DialogGroup group = DialogGroup::mailbox;
  const char* label = nullptr;  // the row's label
  const char* toolTip = "";
  const char* beside = nullptr;   // a note right of the field
  const char* caption = nullptr;  // instead of a label: a check box with this caption beside the row's field
};

// The setting's member of Settings; the one of its type is set.
struct SettingValueField {
  std::string Settings::*text = nullptr;
  int16_t Settings::*number = nullptr;
  bool Settings::*flag = nullptr;
};

// The setting's member of SettingsForm, by its SettingEdit; none for a setting that no form edits.
struct SettingFormField {
  std::optional<std::string> SettingsForm::*typed = nullptr;
  bool SettingsForm::*ticked = nullptr;
  std::optional<bool> SettingsForm::*tickedOrLeftOut = nullptr;
};

struct SettingRow {
  const char* key;
  SettingKind kind;
  SettingEdit edit;
  SettingValueField value;
  SettingFormField form;
  Range range{0, 0};                        // clamped: the range; port, count: what the settings page offers
  Range MinuteBounds::*bounds = nullptr;    // clamped: the range set by start-up instead
  const char* refusal = nullptr;            // port, count: why a form whose text is no whole number is refused
  DialogField dialog{};
};

// Every setting, in the order of the settings file.
std::span<const SettingRow> settingRows();

// The range a clamped setting is brought into; for a port or a count, the range its field offers (a form's number
// outside it is taken as the setting's rule says).
Range settingRange(const SettingRow& row, const MinuteBounds& bounds);

// Whether the dialog and the settings page's form edit it.
constexpr bool inForms(const SettingRow& row) {
  return row.edit != SettingEdit::fileOnly && row.edit != SettingEdit::shownOnPage;
}

}  // namespace grelvane
