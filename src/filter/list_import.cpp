#include "filter/list_import.h"

#include <unordered_set>

#include "base/ascii_text.h"
#include "filter/entry_match.h"

namespace grelvane {

ListImport listImport(const ProgramFolder& folder, FilterList list, std::string_view listText) {
  using Kind = ListImport::Kind;
  if (listText.empty()) return {Kind::NothingToImport};
  const std::string path = listFilePath(folder, list);
  const auto fileLines = readListFile(path);
  if (!fileLines) return {Kind::ListUnreadable};

  std::vector<std::string> existing;
  for (const std::string& line : *fileLines)
    if (!isBlankEntry(line)) existing.emplace_back(ascii::trimBlanks(line));
  if (existing.size() > kListImportCapacity) return {Kind::TooManyExisting};

  std::unordered_set<std::string> known;
  for (const std::string& entry : existing) known.insert(caseFold(entry));
  ListImport outcome{Kind::Imported};
  // The new entries in list order, then the existing ones: the order that equal keys keep in the sort.
  std::vector<std::string> table;
  for (const std::string& line : splitListLines(listText)) {
    if (isBlankEntry(line)) continue;
    // Compared as typed, blanks included; a new line is kept with its blanks.
    std::string folded = caseFold(line);
    if (known.count(folded)) {
      ++outcome.skipped;
      continue;
    }
    table.push_back(std::move(folded));
  }
  outcome.added = static_cast<int>(table.size());
  if (table.size() + existing.size() > kListImportCapacity) return {Kind::TooManyInAll};
  table.insert(table.end(), existing.begin(), existing.end());
  if (!writeSortedListFile(path, std::move(table))) return {Kind::WriteFailed};
  return outcome;
}

}  // namespace grelvane
