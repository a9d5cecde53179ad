#pragma once

#include <string_view>

#include "base/program_folder.h"
#include "filter/filter_lists.h"

namespace grelvane {

// An import never grows a list beyond the entries a filter run reads, as an add does not.
inline constexpr std::size_t kListImportCapacity = kListAddCapacity;

// What an import into a list did.
struct ListImport {
  enum class Kind { Imported, NothingToImport, ListUnreadable, TooManyExisting, TooManyInAll, WriteFailed };
  Kind kind;
  int added = 0;
  int skipped = 0;
};

// Merges the lines of `listText` into the list's file: a line already there (any letter case) is skipped, any
// other non-blank line is added in lower case; the entries already there stay trimmed, in their own letter case;
// the whole list is then sorted and the file replaced atomically. Anything but Imported leaves the file as it
// was; a missing file is not created. Run it through changeListFile like every change of a list file.
ListImport listImport(const ProgramFolder& folder, FilterList list, std::string_view listText);

}  // namespace grelvane
