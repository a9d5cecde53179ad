#pragma once

#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "web/page_frame.h"

namespace grelvane {

// The list page of "FriendList", "SubjectList" or "EnemyList": its entries (blank lines left out, numbered as the
// deletion numbers them) as the options of a selection box, and the list's help text. A missing list file is
// created holding one empty line (through the list change queue, which logs a change that fails).
std::string listPage(const FrameContext& frame, const ProgramFolder& folder, EventLog& log,
                     const std::string& listName);

// The Find in Lists page: for each list, the entries that occur in the search text, letter case ignored.
std::string findPage(const FrameContext& frame, const ProgramFolder& folder, const std::string& searchText);

}  // namespace grelvane
