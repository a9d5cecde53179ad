#include "base/settings_table.h"

#include "base/ascii_text.h"
#include "base/settings.h"
#include "base/settings_form.h"

namespace grelvane {
namespace {

constexpr SettingValueField valueField(std::string Settings::*member) { return {.text = member}; }
constexpr SettingValueField valueField(int16_t Settings::*member) { return {.number = member}; }
constexpr SettingValueField valueField(bool Settings::*member) { return {.flag = member}; }

// The form's member of a setting, by the setting's SettingEdit.
#define GRELVANE_FORM_MEMBER_fileOnly(KEY) {}
#define GRELVANE_FORM_MEMBER_shownOnPage(KEY) {}
#define GRELVANE_FORM_MEMBER_text(KEY) {.typed = &SettingsForm::KEY}
#define GRELVANE_FORM_MEMBER_check(KEY) {.ticked = &SettingsForm::KEY}
#define GRELVANE_FORM_MEMBER_checkKept(KEY) {.tickedOrLeftOut = &SettingsForm::KEY}

constexpr SettingRow kRows[] = {
#define GRELVANE_SETTING(KEY, KIND, DEFAULT, EDIT, ...)                                                     \
  {.key = #KEY, .kind = SettingKind::KIND, .edit = SettingEdit::EDIT, .value = valueField(&Settings::KEY), \
   .form = GRELVANE_FORM_MEMBER_##EDIT(KEY), __VA_ARGS__},
#include "base/settings_table.inc"
};

#undef GRELVANE_FORM_MEMBER_fileOnly
#undef GRELVANE_FORM_MEMBER_shownOnPage
#undef GRELVANE_FORM_MEMBER_text
#undef GRELVANE_FORM_MEMBER_check
#undef GRELVANE_FORM_MEMBER_checkKept

constexpr bool isFlagEdit(SettingEdit edit) { return edit == SettingEdit::check || edit == SettingEdit::checkKept; }

// A form edits a flag with a check box and every other value with a text; the dialog shows only what the forms
// edit, and every check box that is off when left out (else each update from the dialog would turn it off); a
// clamped value has a range; a text that can be refused says why.
constexpr bool wellFormed(const SettingRow& row) {
  if (row.edit == SettingEdit::check && row.dialog.order == 0) return false;
  if (inForms(row) && (row.kind == SettingKind::flag) != isFlagEdit(row.edit)) return false;
  if (!inForms(row) && row.dialog.order != 0) return false;
  if (row.kind == SettingKind::clamped && !row.bounds && row.range.lower >= row.range.upper) return false;
  const bool refusable = row.kind == SettingKind::port || row.kind == SettingKind::count;
  return refusable == (row.refusal != nullptr);
}

constexpr bool allWellFormed() {
  for (const SettingRow& row : kRows)
    if (!wellFormed(row)) return false;
  return true;
}
static_assert(allWellFormed(), "a row of settings_table.inc contradicts itself");

}  // namespace

std::span<const SettingRow> settingRows() { return kRows; }

std::span<const SettingChoice> settingChoices(SettingKind kind) {
  static constexpr SettingChoice kProviders[] = {{"", "None (passwords)", "OAUTH2_NONE"},
                                                 {"microsoft", "Microsoft", "OAUTH2_MICROSOFT"},
                                                 {"google", "Google", "OAUTH2_GOOGLE"},
                                                 {"custom", "Custom", "OAUTH2_CUSTOM"}};
  static constexpr SettingChoice kProtocols[] = {{"POP3", "POP3", "MAIL_PROTOCOL_POP3"},
                                                 {"IMAP", "IMAP", "MAIL_PROTOCOL_IMAP"}};
  if (kind == SettingKind::provider) return kProviders;
  if (kind == SettingKind::protocol) return kProtocols;
  return {};
}

std::string choiceValue(SettingKind kind, const std::string& text) {
  const auto choices = settingChoices(kind);
  for (const SettingChoice& choice : choices)
    if (ascii::equalsIgnoringCase(ascii::trimBlanks(text), choice.value)) return choice.value;
  return choices.empty() ? std::string() : choices.front().value;
}

Range settingRange(const SettingRow& row, const MinuteBounds& bounds) {
  return row.bounds ? bounds.*row.bounds : row.range;
}

}  // namespace grelvane
