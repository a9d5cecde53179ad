#pragma once

#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "filter/filter_lists.h"

namespace grelvane {

// The list routes' form values are decoded here, at the edge; the list functions take decoded entries.

// Adds the entry of a form value as received: the decoded entry is stored, the log line shows the value as
// received (trimmed, lower case).
void listAddFromForm(const ProgramFolder& folder, EventLog& log, FilterList list, const std::string& formValue);

// Deletes entry number `numberText` of the list named by `typeText` (any letter case), both form values as
// received; a type that names no list changes nothing.
void listDeleteFromForm(const ProgramFolder& folder, EventLog& log, const std::string& typeText,
                        const std::string& numberText);

}  // namespace grelvane
