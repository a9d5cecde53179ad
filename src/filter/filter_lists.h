#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"
#include "base/program_folder.h"

namespace grelvane {

enum class FilterList { Friend, Subject, Enemy };

// "FriendList", "SubjectList" or "EnemyList".
std::string listName(FilterList list);
// The list named in any letter case; empty for any other name.
std::optional<FilterList> listFromName(std::string_view name);
// The list's file in the data folder, always the lower-case name ("friendlist.txt", ...).
std::string listFilePath(const ProgramFolder& folder, FilterList list);

// listAdd and the deletion hold at most this many lines (index 0 to 10000).
constexpr std::size_t kListChangeCapacity = 10001;
// An add never grows a list beyond the entries a filter run reads: one more would stop every run.
constexpr std::size_t kListAddCapacity = 10000;

// The lines of a list file's content. A line ends with CR LF, LF or CR; a last line without its end counts too.
std::vector<std::string> splitListLines(std::string_view content);
// The lines of the file; empty when it is missing or cannot be read.
std::optional<std::vector<std::string>> readListFile(const std::string& path);
// Replaces the file atomically with the lines, each ended by CR LF. False when the new file is not in place.
bool writeListFile(const std::string& path, const std::vector<std::string>& lines);
// The same after sorting the entries with quickSort, as an add or an import leaves a list.
bool writeSortedListFile(const std::string& path, std::vector<std::string> entries);

// Each change returns what it did in one sentence, for the banner of the page it returns to.

// Adds an entry (decoded, as a form's value is at the web edge) to a list: the trimmed, lower-case entry is
// stored, the file sorted and rewritten; an entry already there (letter case ignored) changes nothing. Logs
// listName + " add: " + the stored entry. Never throws.
std::string listAdd(const ProgramFolder& folder, EventLog& log, FilterList list, std::string_view entry);

// Deletes entry number `numberText` (0 = the first non-blank line) of the list. Blank lines and every other line
// stay as they are. Never throws.
std::string listDeleteEntry(const ProgramFolder& folder, EventLog& log, FilterList list,
                            const std::string& numberText);

// Deletes the entry by its text as the list page shows it (trimmed): every line that reads so once trimmed, and
// nothing when none does, so a page older than the file never deletes another entry. Never throws.
std::string listDeleteNamed(const ProgramFolder& folder, EventLog& log, FilterList list, std::string_view entry);

// Every change of a list file goes through here, on the event-loop thread, which owns the lists: nothing else runs
// between a change's read and its rewrite. A change that throws is dropped with a "**" line.
void changeListFile(EventLog& log, const std::string& path, const std::function<void()>& change);

}  // namespace grelvane
