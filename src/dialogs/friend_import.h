#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filter/filter_lists.h"

namespace grelvane::friend_import {

// The FriendList import holds at most this many entries: the existing ones and all of them after the import. A
// longer list would stop every filter run, which reads no more than that.
inline constexpr int kMostInAll = static_cast<int>(kListAddCapacity);
inline constexpr int kMostExisting = kMostInAll;

// The addresses of one field of every line of a delimited file, blanks around them and every double quote
// removed, empty ones left out. `fieldPosition` counts from 1 (the box's text as typed). Empty, meaning "change
// nothing", when the file cannot be read, the position is below 1 or a line has fewer fields.
std::optional<std::vector<std::string>> loadField(const std::string& path, const std::string& fieldPosition,
                                                  char separator);

struct Outcome {
  enum class Kind { Imported, NothingToImport, FriendListUnreadable, TooManyExisting, TooManyInAll, WriteFailed };
  Kind kind;
  int added = 0;
  int skipped = 0;
};

// Merges the lines of `listText` into the FriendList file: a line already there (any letter case) is skipped, any
// other non-blank line is added in lower case; the whole list is then sorted and the file replaced atomically.
// Anything but Imported leaves the file as it was.
Outcome importInto(const std::string& friendListPath, const std::string& listText);

// What the user is told about an outcome.
std::string outcomeMessage(const Outcome& outcome);

}  // namespace grelvane::friend_import
