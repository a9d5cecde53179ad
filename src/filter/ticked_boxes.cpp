#include "filter/ticked_boxes.h"

#include <algorithm>
#include <optional>

#include "base/ascii_text.h"
#include "base/fixed_table.h"
#include "filter/shown_rows.h"

namespace grelvane {
namespace {

constexpr auto npos = std::string_view::npos;

// Just after the submit field's "&", or npos.
std::size_t fieldListStart(std::string_view text) {
  std::size_t at = ascii::findIgnoringCase(text, "SUBMIT3=DELETE&");
  if (at == npos) at = ascii::findIgnoringCase(text, "SUBMIT3=RESTORE-DELETE&");
  return at == npos ? npos : text.find('&', at) + 1;
}

std::optional<int> rowNumber(std::string_view digits) {
  const bool decimal = !digits.empty() && digits.size() <= 5 &&
                       std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!decimal) return std::nullopt;
  int row = 0;
  for (const char digit : digits) row = row * 10 + (digit - '0');
  return row <= TextTable::kLastIndex ? std::optional<int>(row) : std::nullopt;
}

std::optional<TickedBox> boxOf(std::string_view field) {
  const std::size_t equals = field.find('=');
  if (equals == npos || field.substr(equals + 1) != "1") return std::nullopt;
  const std::string_view name = field.substr(0, equals);
  const bool restore = ascii::startsWithIgnoringCase(name, restorePrefix);
  if (!restore && !ascii::startsWithIgnoringCase(name, deletePrefix)) return std::nullopt;
  const auto row = rowNumber(name.substr(1));
  if (!row) return std::nullopt;
  return TickedBox{restore, *row};
}

}  // namespace

std::vector<TickedBox> tickedBoxes(std::string_view requestText) {
  std::size_t fieldStart = fieldListStart(requestText);
  if (fieldStart == npos) return {};
  std::vector<TickedBox> boxes;
  while (fieldStart < requestText.size()) {
    const std::size_t fieldEnd = std::min(requestText.find('&', fieldStart), requestText.size());
    const std::string_view field = requestText.substr(fieldStart, fieldEnd - fieldStart);
    if (ascii::startsWithIgnoringCase(field, "END")) return boxes;
    if (const auto box = boxOf(field)) boxes.push_back(*box);
    fieldStart = fieldEnd + 1;
  }
  return {};
}

}  // namespace grelvane
