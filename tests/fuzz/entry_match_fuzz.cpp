#include "filter/entry_match.h"
#include "filter/filter_lists.h"
#include "fuzz_support.h"

// The list automaton against the plain rule (the first entry that occurs in the case-folded text). The input is a
// field text, a NUL, then the list file's content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  const std::string_view input = fuzz::inputText(data, size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string text = caseFold(input.substr(0, split));
  const std::vector<std::string> entries = splitListLines(input.substr(std::min(split + 1, input.size())));

  std::vector<std::string> folded;
  for (const std::string& entry : entries) folded.push_back(caseFold(entry));
  const bool plainRule = firstMatchingEntry(folded, text) >= 0;
  fuzz::require(EntryMatcher(entries).anyMatchIn(text) == plainRule, "the automaton agrees with the plain rule");
  return 0;
}
