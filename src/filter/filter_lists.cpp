/*
 * Reads, splits, changes and rewrites the text files behind the three lists. Each public change
 * first checks its input, then runs through changeListFileSaying and changeListFile, which keep it
 * on the event-loop thread and turn an exception into a log line and a sentence. Inside, the
 * helpers read the whole file, work on a copy of its lines and replace the file in one go, so a
 * refused change leaves it as it was. An add folds and sorts the whole list, while a deletion
 * keeps the remaining lines in their order.
 */
#include "filter/filter_lists.h"

#include <QFile>
#include <exception>
#include <filesystem>

#include "base/ascii_text.h"
#include "base/numbers.h"
#include "filter/entry_match.h"
#include "mail/array_sort.h"
#include "platform/atomic_file.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

// The file name is derived from listName, so changing a name there also changes which file is read
// and written.
std::string listFileName(FilterList list) { return ascii::lowerCase(listName(list) + ".txt"); }

// The file as log lines name it.
std::string shownPath(FilterList list) { return "data/" + listFileName(list); }

// The lines of the list's file for a change; empty (after a "**" line) when the file exists but cannot be read.
// A missing file reads as empty: start-up creates it, so only outside interference removes it.
std::optional<std::vector<std::string>> linesForChange(EventLog& log, FilterList list, const std::string& path) {
  // Has to come before the read: readListFile gives the same empty result for a missing file as
  // for an unreadable one, and an add to a missing list would then be refused instead of creating
  // it.
  if (!QFile::exists(QString::fromStdString(path))) return std::vector<std::string>{};
  auto lines = readListFile(path);
  if (!lines) log.LogWindowAdd("**Cannot read " + shownPath(list) + "; the list was not changed.");
  return lines;
}

bool reportRewrite(EventLog& log, FilterList list, bool written) {
  if (!written) log.LogWindowAdd("**Cannot write " + shownPath(list) + "; the list was not changed.");
  return written;
}

// "'joe@example.com' added to the FriendList.", as a banner says what a change did.
std::string entryQuoted(const std::string& entry) { return "'" + entry + "'"; }

// `entry`: trimmed, lower case. What the add did, in a sentence.
std::string addToList(const ProgramFolder& folder, EventLog& log, FilterList list, const std::string& entry) {
  const std::string path = listFilePath(folder, list);
  const auto lines = linesForChange(log, list, path);
  if (!lines) return "Nothing was added: " + shownPath(list) + " cannot be read.";
  // The table becomes the new file: every old line goes in folded and blank lines are left out, so
  // an add also normalizes what was there before.
  std::vector<std::string> table;
  table.reserve(lines->size() + 1);
  const std::string name = listName(list);
  for (const std::string& line : *lines) {
    std::string folded = caseFold(line);
    // A duplicate: nothing changes, nothing is logged.
    if (folded == entry) return entryQuoted(entry) + " is already in the " + name + ".";
    if (!isBlankEntry(folded)) table.push_back(std::move(folded));
  }
  // Only non-blank lines count. With 9999 of them the new entry is the 10000th and fits; with
  // 10000 it is refused.
  if (table.size() + 1 > kListAddCapacity) {
    log.LogWindowAdd("**" + name + " add: the list is full (" + std::to_string(kListAddCapacity) +
                     " entries); " + entry + " was not added.");
    return entryQuoted(entry) + " was not added: the " + name + " is full (" + std::to_string(kListAddCapacity) +
           " entries).";
  }
  // Logged before the write, so when the write fails this line is followed by a "**" line.
  log.LogWindowAdd(name + " add: " + entry);
  table.push_back(entry);
  if (!reportRewrite(log, list, writeSortedListFile(path, std::move(table))))
    return entryQuoted(entry) + " was not added: " + shownPath(list) + " cannot be written.";
  return entryQuoted(entry) + " added to the " + name + ".";
}

// Keeps the lines for which `drop` is false; false when it dropped none.
bool dropLines(const std::vector<std::string>& lines, std::vector<std::string>& kept,
               const std::function<bool(const std::string&)>& drop) {
  kept.reserve(lines.size());
  // `drop` is called once for each line, in file order. The deletion by number counts entries
  // inside its predicate and depends on that.
  for (const std::string& line : lines)
    if (!drop(line)) kept.push_back(line);
  return kept.size() < lines.size();
}

// Writes without sorting, since dropping lines leaves the others in order. The line ends do become
// CR LF throughout, whatever the file had.
std::string rewriteAfterDelete(EventLog& log, FilterList list, const std::string& path,
                               const std::vector<std::string>& kept, const std::string& what) {
  if (!reportRewrite(log, list, writeListFile(path, kept)))
    return "Nothing was deleted: " + shownPath(list) + " cannot be written.";
  return what + " deleted from the " + listName(list) + ".";
}

std::string deleteFromList(const ProgramFolder& folder, EventLog& log, FilterList list, double number) {
  const std::string path = listFilePath(folder, list);
  const auto lines = linesForChange(log, list, path);
  if (!lines) return "Nothing was deleted: " + shownPath(list) + " cannot be read.";
  // Blank lines count here, unlike in the add's limit: a file of 10001 lines is still changed, one
  // of 10002 is not.
  if (lines->size() > kListChangeCapacity) {
    log.LogWindowAdd("**" + listName(list) + " delete: the file has more than " +
                           std::to_string(kListChangeCapacity) + " lines; nothing was deleted.");
    return "Nothing was deleted: " + shownPath(list) + " has more than " + std::to_string(kListChangeCapacity) +
           " lines.";
  }
  std::vector<std::string> kept;
  std::optional<std::string> dropped;
  double entryNumber = 0;
  dropLines(*lines, kept, [&](const std::string& line) {
    // The order of the tests matters: a blank line must not advance the counter, and after the
    // deletion nothing more may match. For the lines "", "a", "b" and number 1, the blank is
    // passed over, "a" is compared as 0 and kept, "b" is compared as 1 and dropped.
    if (isBlankEntry(line) || dropped || entryNumber++ != number) return false;
    dropped = std::string(ascii::trimBlanks(line));
    return true;
  });
  // Reached for a number past the end, a negative one or a fraction; the file is not rewritten.
  if (!dropped) return "Nothing was deleted: the " + listName(list) + " has no entry of that number.";
  return rewriteAfterDelete(log, list, path, kept, entryQuoted(*dropped));
}

// Every line that reads as the entry once its blanks around it are gone: they all show as that one entry.
std::string deleteNamedFromList(const ProgramFolder& folder, EventLog& log, FilterList list,
                                const std::string& entry) {
  const std::string path = listFilePath(folder, list);
  const auto lines = linesForChange(log, list, path);
  if (!lines) return "Nothing was deleted: " + shownPath(list) + " cannot be read.";
  std::vector<std::string> kept;
  if (!dropLines(*lines, kept, [&entry](const std::string& line) { return ascii::trimBlanks(line) == entry; }))
    return entryQuoted(entry) + " is not in the " + listName(list) + " (any more); nothing was deleted.";
  return rewriteAfterDelete(log, list, path, kept, entryQuoted(entry));
}

}  // namespace

std::string listName(FilterList list) {
  // Without a default case a compiler can warn when a new list is not named here. The return below
  // serves values outside the enumeration.
  switch (list) {
    case FilterList::Friend: return "FriendList";
    case FilterList::Subject: return "SubjectList";
    case FilterList::Enemy: return "EnemyList";
  }
  return {};
}

std::optional<FilterList> listFromName(std::string_view name) {
  for (const FilterList list : {FilterList::Friend, FilterList::Subject, FilterList::Enemy})
    if (ascii::equalsIgnoringCase(name, listName(list))) return list;
  return std::nullopt;
}

std::string listFilePath(const ProgramFolder& folder, FilterList list) {
  return folder.dataFile(listFileName(list));
}

std::vector<std::string> splitListLines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    // For "a\r\n\nb" this finds the CR, stores "a" and steps over the LF paired with it; the next
    // LF ends an empty line, and "b" is taken as the unfinished last line. Empty content gives no
    // lines, and a final line end adds no empty one.
    const std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(content.substr(start));
      break;
    }
    lines.emplace_back(content.substr(start, end - start));
    start = end + 1;
    // Only CR followed by LF is one line end; LF followed by CR counts as two.
    if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
  }
  return lines;
}

std::optional<std::vector<std::string>> readListFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray content = file.readAll();
  // readAll returns what it got before an error. Without this check a change would write that
  // partial list back and lose the rest.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return splitListLines(std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

bool writeListFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  return platform::replaceFile(path, content);
}

bool writeSortedListFile(const std::string& path, std::vector<std::string> entries) {
  // The bounds are the first and last index. The size is made signed before the subtraction, so an
  // empty list gives -1 and not a huge unsigned number.
  quickSort(entries, 0, static_cast<long>(entries.size()) - 1);
  return writeListFile(path, entries);
}

void changeListFile(EventLog& log, const std::string& path, const std::function<void()>& change) {
  platform::requireEventLoopThread("a list change");
  // The log names only the file within the data folder, not the full path.
  const std::string shown = "data/" + std::filesystem::path(path).filename().string();
  try {
    change();
  } catch (const std::exception& error) {
    log.LogWindowAdd("**A change of " + shown + " stopped with an error: " + error.what());
  } catch (...) {
    log.LogWindowAdd("**A change of " + shown + " stopped with an error.");
  }
}

// A change that throws says so in the log, and the banner says that nothing changed.
std::string changeListFileSaying(EventLog& log, const std::string& path,
                                 const std::function<std::string()>& change) {
  // Set beforehand because changeListFile swallows the exception: the assignment in the lambda
  // happens only when the change returns, so otherwise this sentence stands.
  std::string said = "Nothing was changed: the change stopped with an error.";
  changeListFile(log, path, [&said, &change] { said = change(); });
  return said;
}

std::string listAdd(const ProgramFolder& folder, EventLog& log, FilterList list, std::string_view entry) {
  // addToList compares the folded lines with this text directly, so it must be trimmed and folded
  // before it gets there.
  const std::string stored = caseFold(ascii::trimBlanks(entry));
  if (stored.empty()) return "Nothing was added: the entry is empty.";
  // A line break inside the entry would be read back as two entries, as "a\nb" would give "a" and
  // "b".
  if (stored.find_first_of("\r\n") != std::string::npos) {
    // The entry itself stays out of the log: its line break would start a line of its own.
    log.LogWindowAdd("**" + listName(list) + " add: an entry cannot hold a line break; it was not added.");
    return "Nothing was added: an entry cannot hold a line break.";
  }
  return changeListFileSaying(log, listFilePath(folder, list),
                              [&folder, &log, list, stored] { return addToList(folder, log, list, stored); });
}

std::string listDeleteEntry(const ProgramFolder& folder, EventLog& log, FilterList list,
                            const std::string& numberText) {
  // Blank text is turned away before it is read as a number, because 0 is a real entry number,
  // that of the first entry.
  if (isBlankEntry(numberText)) return "Nothing was deleted: no entry was picked.";
  // Kept as a double and not rounded: 1.5 equals no entry's number, so it deletes nothing rather
  // than a neighbour.
  const double n = numbers::lenientRead(numberText);
  return changeListFileSaying(log, listFilePath(folder, list),
                              [&folder, &log, list, n] { return deleteFromList(folder, log, list, n); });
}

std::string listDeleteNamed(const ProgramFolder& folder, EventLog& log, FilterList list, std::string_view entry) {
  // Trimmed but not folded, as stored entries may have capitals: the comparison is exact, and
  // "Joe" does not delete "joe".
  const std::string named(ascii::trimBlanks(entry));
  if (named.empty()) return "Nothing was deleted: no entry was named.";
  return changeListFileSaying(log, listFilePath(folder, list), [&folder, &log, list, named] {
    return deleteNamedFromList(folder, log, list, named);
  });
}

}  // namespace grelvane
