/*
 * Picks the ticked check boxes out of a submitted form by the position of its fields. tickedBoxes
 * looks for the submit field, then hands each field after it to boxOf until the END field, which
 * proves that the form arrived whole. Fields that boxOf cannot read as a box are passed over
 * without spoiling the rest.
 */
#include "filter/ticked_boxes.h"

#include <QByteArray>
#include <algorithm>
#include <optional>
#include <string_view>

#include "base/ascii_text.h"
#include "base/fixed_table.h"
#include "filter/shown_rows.h"

namespace grelvane {
namespace {

using Fields = std::vector<FormField>;

Fields::const_iterator submitField(const Fields& fields, const char* action) {
  return std::find_if(fields.begin(), fields.end(), [action](const FormField& field) {
    return ascii::equalsIgnoringCase(field.name, "SUBMIT3") && ascii::equalsIgnoringCase(field.value, action);
  });
}

std::optional<int> rowNumber(std::string_view digits) {
  // At most five digits keep the number at 99999 or below, so the sum cannot overflow an int
  // before it is held against the table's last index. Leading zeros are accepted: "00012" is row
  // 12.
  const bool decimal = !digits.empty() && digits.size() <= 5 &&
                       std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!decimal) return std::nullopt;
  int row = 0;
  for (const char digit : digits) row = row * 10 + (digit - '0');
  return row <= TextTable::kLastIndex ? std::optional<int>(row) : std::nullopt;
}

// The message a box's value names: the pages percent-encode it, so that any UIDL survives the attribute and the form.
std::optional<std::string> namedMessage(const std::string& value) {
  // Tested before decoding, so "1" carries no name while "%31" names a message called "1".
  if (value == "1") return std::nullopt;
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString();
}

std::optional<TickedBox> boxOf(const FormField& field) {
  if (field.value.empty()) return std::nullopt;
  const bool restore = ascii::startsWithIgnoringCase(field.name, restorePrefix);
  if (!restore && !ascii::startsWithIgnoringCase(field.name, deletePrefix)) return std::nullopt;
  // Both prefixes are one letter long, so "R12" leaves "12"; a name such as "Done" fails the digit
  // test.
  const auto row = rowNumber(std::string_view(field.name).substr(1));
  if (!row) return std::nullopt;
  return TickedBox{restore, *row, namedMessage(field.value)};
}

}  // namespace

std::vector<TickedBox> tickedBoxes(const Fields& fields) {
  auto field = submitField(fields, "DELETE");
  if (field == fields.end()) field = submitField(fields, "RESTORE-DELETE");
  if (field == fields.end()) return {};
  std::vector<TickedBox> boxes;
  for (++field; field != fields.end(); ++field) {
    if (ascii::startsWithIgnoringCase(field->name, "END")) return boxes;
    if (const auto box = boxOf(*field)) boxes.push_back(*box);
  }
  return {};
}

}  // namespace grelvane
