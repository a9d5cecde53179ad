/*
 * Turns one column of a delimited text file into a list of addresses, and puts the outcome of a
 * FriendList import into words. loadField gives back either the addresses of the whole file or
 * nothing, so one line that is too short discards what the lines before it gave. outcomeMessage
 * works only from the outcome handed to it and keeps no state.
 */
#include "dialogs/friend_import.h"

#include "base/ascii_text.h"
#include "base/numbers.h"
#include "filter/entry_match.h"
#include "filter/filter_lists.h"

namespace grelvane::friend_import {
namespace {

// Gives one field more than there are separators, so empty fields keep their place and even an
// empty line has one: "a,,b" split at commas gives "a", "" and "b".
std::vector<std::string> splitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::string withoutQuotes(std::string_view text) {
  std::string bare(text);
  std::erase(bare, '"');
  return bare;
}

}  // namespace

std::optional<std::vector<std::string>> loadField(const std::string& path, const std::string& fieldPosition,
                                                  char separator) {
  const double position = numbers::roundHalfEven(numbers::lenientRead(fieldPosition));
  if (position < 1) return std::nullopt;
  const auto lines = readListFile(path);
  if (!lines) return std::nullopt;
  std::vector<std::string> addresses;
  for (const std::string& line : *lines) {
    // A blank line holds no field at all; an export with an empty line in it still loads.
    if (isBlankEntry(line)) continue;
    const std::vector<std::string> fields = splitFields(line, separator);
    // Compared as a double before the cast below, so a huge typed position is refused here and
    // never becomes an index.
    if (position > static_cast<double>(fields.size())) return std::nullopt;
    // Position 2 of the line a, "b" picks index 1, which is a blank and "b" in quotes, and leaves
    // b.
    std::string address = withoutQuotes(ascii::trimBlanks(fields[static_cast<std::size_t>(position) - 1]));
    if (!address.empty()) addresses.push_back(std::move(address));
  }
  return addresses;
}

std::string outcomeMessage(const ListImport& outcome) {
  using Kind = ListImport::Kind;
  switch (outcome.kind) {
    case Kind::Imported:
      return std::to_string(outcome.added) + " addresses added. " + std::to_string(outcome.skipped) +
             " skipped as duplicate.";
    case Kind::NothingToImport:
      return "There are no addresses to import.\nPlease import a file first.";
    case Kind::ListUnreadable:
      return "The FriendList file cannot be read, so nothing was imported.";
    case Kind::TooManyExisting:
      return "The FriendList holds more than " + std::to_string(kListImportCapacity) +
             " entries, so nothing was imported.";
    case Kind::TooManyInAll:
      return "The FriendList would hold more than " + std::to_string(kListImportCapacity) +
             " entries after the import, so nothing was imported.";
    case Kind::WriteFailed:
      return "The FriendList file cannot be written; it was left as it was.";
  }
  // Reached only by a kind that has no case above.
  return {};
}

}  // namespace grelvane::friend_import
