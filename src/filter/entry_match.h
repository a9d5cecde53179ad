#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace grelvane {

// Letter case folded the same way for matching, duplicate tests and the lower-case entries that listAdd writes:
// every well-formed UTF-8 character is case-folded, every other byte (8-bit text that is not UTF-8) stays as it is.
std::string caseFold(std::string_view text);

// A list line that is empty or blanks only: it is not an entry.
bool isBlankEntry(std::string_view line);

// The matching rule, entry by entry in list order: the index of the first entry that is not blank and occurs in
// the text as stored (blanks included); -1 when none does. Both sides must already be folded with caseFold.
long firstMatchingEntry(const std::vector<std::string>& foldedEntries, std::string_view foldedText);

// All entries of a list searched at once (an Aho-Corasick automaton over the folded bytes), built once per
// filter run: anyMatchIn gives the same answer as firstMatchingEntry(...) >= 0, at a cost that follows the
// text's length and hardly the number of entries.
class EntryMatcher {
 public:
  EntryMatcher() = default;
  // Entries as stored in the list file; blank ones take no part, the others are folded here.
  explicit EntryMatcher(const std::vector<std::string>& entries);

  bool anyMatchIn(std::string_view foldedText) const;
  bool empty() const { return nodes_.size() <= 1; }

 private:
  struct Node {
    int32_t fail = 0;
    // One edge (the common case deep in the trie): its byte and target node are kept here. More edges:
    // edgeBytes_/edgeTargets_[firstEdge, firstEdge + edgeCount).
    uint32_t firstEdge = 0;
    uint16_t edgeCount = 0;
    unsigned char onlyByte = 0;
    bool endsEntry = false;  // an entry ends here or at a node on the failure chain
  };

  using Edges = std::vector<std::pair<unsigned char, int32_t>>;

  int32_t step(int32_t node, unsigned char byte) const;
  int32_t child(int32_t node, unsigned char byte) const;  // -1 when there is no edge
  void build(const std::vector<std::string>& foldedEntries);
  void flatten(std::vector<Edges>& children, const std::vector<bool>& ends);
  void linkFailures(const std::vector<Edges>& children);

  std::vector<Node> nodes_{Node{}};
  std::vector<unsigned char> edgeBytes_;  // sorted per node
  std::vector<int32_t> edgeTargets_;
  std::vector<int32_t> rootNext_;  // the root's full transition table: most steps end at the root
};

}  // namespace grelvane
