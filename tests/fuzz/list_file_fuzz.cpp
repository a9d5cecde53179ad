#include "filter/entry_match.h"
#include "filter/filter_lists.h"
#include "fuzz_support.h"

// A list file as found on disk (edited by hand, from another system's line ends): its lines survive a rewrite, and
// every entry matches a field that holds it, in any letter case.
namespace grelvane {
namespace {

std::string asWritten(const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  return content;
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  const std::vector<std::string> lines = splitListLines(fuzz::inputText(data, size));
  fuzz::require(splitListLines(asWritten(lines)) == lines, "the lines survive a rewrite of the file");

  const EntryMatcher matcher(lines);
  for (const std::string& line : lines) {
    if (isBlankEntry(line)) continue;
    fuzz::require(matcher.anyMatchIn(caseFold("<" + line + ">")), "an entry matches a field that holds it");
  }
  return 0;
}
