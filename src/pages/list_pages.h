#pragma once

#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "filter/entry_reach.h"
#include "web/page_frame.h"

namespace grelvane {

// An add the user is asked to confirm: the entry as it would be stored, what it would let through, and why it
// is asked.
struct AddConfirmation {
  std::string entry;
  EntryReach reach;
  std::string reason;
};

// What the list page shows besides the list: the text of its filter field (only entries that hold it are
// listed), and an add waiting for confirmation.
struct ListPageView {
  std::string filter;
  std::optional<AddConfirmation> confirmation;
};

// The list page of "FriendList", "SubjectList" or "EnemyList": its entries (blank lines left out, numbered as the
// deletion numbers them) as the options of a selection box, and as a table with a delete button per entry that
// names the entry itself; their count; the list's help text. A missing list file is created holding one empty
// line (through the list change queue, which logs a change that fails).
std::string listPage(const FrameContext& frame, const ProgramFolder& folder, EventLog& log,
                     const std::string& listName, const ListPageView& view = {});

// The Find in Lists page: for each list, the entries that occur in the search text, letter case ignored.
std::string findPage(const FrameContext& frame, const ProgramFolder& folder, const std::string& searchText);

}  // namespace grelvane
