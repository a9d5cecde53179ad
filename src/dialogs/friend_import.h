#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filter/list_import.h"

namespace grelvane::friend_import {

// The addresses of one field of every line of a delimited file, blanks around them and every double quote
// removed, empty ones left out. `fieldPosition` counts from 1 (the box's text as typed). Empty, meaning "change
// nothing", when the file cannot be read, the position is below 1 or a line has fewer fields.
std::optional<std::vector<std::string>> loadField(const std::string& path, const std::string& fieldPosition,
                                                  char separator);

// What the user is told about an import into the FriendList.
std::string outcomeMessage(const ListImport& outcome);

}  // namespace grelvane::friend_import
