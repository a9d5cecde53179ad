#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/fixed_table.h"

namespace grelvane {

// First letter of a box page's check box name: "D" + row deletes the row's message, "R" + row restores it.
inline constexpr std::string_view deletePrefix = "D";
inline constexpr std::string_view restorePrefix = "R";

// What each check box of one box page stands for: entry i is the message of row i as that box's page last built
// it. Entries of rows the latest page did not show keep older values. A batch takes its own copy of the whole value
// when its request comes in, so a page built while it waits and works cannot change what a ticked box acts on.
struct ShownRows {
  TextTable shownUidl;  // the UIDL (Inbox) or the spam file's name without ".txt" (SpamBox)
  TextTable shownFrom;  // the sender as the row shows it

  void show(long row, std::string uidl, std::string from) {
    shownUidl.at(row) = std::move(uidl);
    shownFrom.at(row) = std::move(from);
  }
  // The first row that stands for the message; none when no page showed it. Entries never shown are empty.
  std::optional<int> rowOf(const std::string& key) const {
    for (int row = 0; !key.empty() && row < TextTable::kSize; ++row)
      if (shownUidl.at(row) == key) return row;
    return std::nullopt;
  }
};

}  // namespace grelvane
