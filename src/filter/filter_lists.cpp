#include "filter/filter_lists.h"

#include <QFile>
#include <deque>
#include <map>

#include "app/app_state.h"
#include "app/numbers.h"
#include "filter/entry_match.h"
#include "mail/array_sort.h"
#include "platform/atomic_file.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool sameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (asciiLower(a[k]) != asciiLower(b[k])) return false;
  return true;
}

std::string listFileName(FilterList list) {
  std::string name = listName(list) + ".txt";
  for (char& c : name) c = asciiLower(c);
  return name;
}

// The file as log lines name it.
std::string shownPath(FilterList list) { return "data/" + listFileName(list); }

// The lines of the list's file for a change; empty (after a "**" line) when the file exists but cannot be read.
// A missing file reads as empty: start-up creates it, so only outside interference removes it.
std::optional<std::vector<std::string>> linesForChange(AppState& state, FilterList list, const std::string& path) {
  if (!QFile::exists(QString::fromStdString(path))) return std::vector<std::string>{};
  auto lines = readListFile(path);
  if (!lines) state.log.LogWindowAdd("**Cannot read " + shownPath(list) + "; the list was not changed.");
  return lines;
}

void rewriteForChange(AppState& state, FilterList list, const std::string& path,
                      const std::vector<std::string>& lines) {
  if (!writeListFile(path, lines))
    state.log.LogWindowAdd("**Cannot write " + shownPath(list) + "; the list was not changed.");
}

struct AddRequest {
  FilterList list;
  std::string logged;  // trimmed, lower case, as received
  std::string stored;  // decoded, trimmed, lower case
};

void addToList(AppState& state, const AddRequest& request) {
  const std::string path = listFilePath(state.folder, request.list);
  const auto lines = linesForChange(state, request.list, path);
  if (!lines) return;
  std::vector<std::string> table;
  table.reserve(lines->size() + 1);
  for (const std::string& line : *lines) {
    std::string folded = caseFold(line);
    if (folded == request.stored) return;  // a duplicate: nothing changes, nothing is logged
    if (!isBlankEntry(folded)) table.push_back(std::move(folded));
  }
  const std::string name = listName(request.list);
  if (table.size() + 1 > kListAddCapacity) {
    state.log.LogWindowAdd("**" + name + " add: the list is full (" + std::to_string(kListAddCapacity) +
                           " entries); " + request.logged + " was not added.");
    return;
  }
  state.log.LogWindowAdd(name + " add: " + request.logged);
  table.push_back(request.stored);
  quickSort(table, 0, static_cast<long>(table.size()) - 1);
  rewriteForChange(state, request.list, path, table);
}

void deleteFromList(AppState& state, FilterList list, double number) {
  const std::string path = listFilePath(state.folder, list);
  const auto lines = linesForChange(state, list, path);
  if (!lines) return;
  if (lines->size() > kListChangeCapacity) {
    state.log.LogWindowAdd("**" + listName(list) + " delete: the file has more than " +
                           std::to_string(kListChangeCapacity) + " lines; nothing was deleted.");
    return;
  }
  std::vector<std::string> kept;
  kept.reserve(lines->size());
  bool dropped = false;
  double entryNumber = 0;
  for (const std::string& line : *lines) {
    if (!isBlankEntry(line)) {
      const bool isTheOne = !dropped && entryNumber == number;
      entryNumber += 1;
      if (isTheOne) {
        dropped = true;
        continue;
      }
    }
    kept.push_back(line);
  }
  if (dropped) rewriteForChange(state, list, path, kept);
}

struct ChangeQueue {
  bool busy = false;
  std::deque<std::function<void()>> pending;
};

}  // namespace

std::string listName(FilterList list) {
  switch (list) {
    case FilterList::Friend: return "FriendList";
    case FilterList::Subject: return "SubjectList";
    case FilterList::Enemy: return "EnemyList";
  }
  return {};
}

std::optional<FilterList> listFromName(std::string_view name) {
  for (const FilterList list : {FilterList::Friend, FilterList::Subject, FilterList::Enemy})
    if (sameAsciiIgnoringCase(name, listName(list))) return list;
  return std::nullopt;
}

std::string listFilePath(const ProgramFolder& folder, FilterList list) {
  return folder.dataFile(listFileName(list));
}

std::vector<std::string> splitListLines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(content.substr(start));
      break;
    }
    lines.emplace_back(content.substr(start, end - start));
    start = end + 1;
    if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
  }
  return lines;
}

std::optional<std::vector<std::string>> readListFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray content = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return splitListLines(std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

bool writeListFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  return platform::replaceFile(path, content);
}

void changeListFile(const std::string& path, std::function<void()> change) {
  static std::map<std::string, ChangeQueue> queues;  // entries are never erased, so references stay valid
  ChangeQueue& queue = queues[path];
  queue.pending.push_back(std::move(change));
  if (queue.busy) return;  // the change under way runs this one when it is done
  queue.busy = true;
  while (!queue.pending.empty()) {
    const std::function<void()> next = std::move(queue.pending.front());
    queue.pending.pop_front();
    try {
      next();
    } catch (...) {
    }
  }
  queue.busy = false;
}

void listAdd(AppState& state, std::string_view name, const std::string& entry) {
  const auto list = listFromName(name);
  if (!list) return;
  AddRequest request{*list, caseFold(trimBlanks(entry)), caseFold(trimBlanks(formDecode(entry)))};
  if (isBlankEntry(request.logged) || request.stored.empty()) return;
  if (request.stored.find_first_of("\r\n") != std::string::npos) {
    state.log.LogWindowAdd("**" + listName(*list) + " add: an entry cannot hold a line break; " + request.logged +
                           " was not added.");
    return;
  }
  changeListFile(listFilePath(state.folder, *list), [&state, request] { addToList(state, request); });
}

void listDeleteEntry(AppState& state, const std::string& typeText, const std::string& numberText) {
  const std::string number = formDecode(numberText);
  if (isBlankEntry(number)) return;
  const auto list = listFromName(formDecode(typeText));
  if (!list) return;
  const double n = numbers::lenientRead(number);
  changeListFile(listFilePath(state.folder, *list), [&state, list = *list, n] { deleteFromList(state, list, n); });
}

}  // namespace grelvane
