/*
 * Tells whether a text contains one of a list of entries, whatever the letter case. Entries and
 * text have to go through the same caseFold; EntryMatcher folds its entries itself, while the text
 * must arrive folded. firstMatchingEntry tries the entries one by one and names the match.
 * EntryMatcher builds an Aho-Corasick automaton once and then answers yes or no in a single pass
 * over the text, however many entries there are.
 */
#include "filter/entry_match.h"

#include <glib.h>

#include <QString>
#include <algorithm>
#include <deque>
#include <utility>

#include "base/ascii_text.h"

namespace grelvane {

// Lowers ASCII bytes directly and leaves other characters to Qt's Unicode folding. Bytes that are
// not valid UTF-8 are copied unchanged, so mail text in another encoding still folds and compares
// byte by byte.
std::string caseFold(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      folded += ascii::lower(text[at]);
      ++at;
      continue;
    }
    const gchar* validEnd = nullptr;
    // validEnd is left at the first byte that is not valid, or at the end of the text. The run can
    // therefore include ASCII characters after the first special one, and Qt folds those as well.
    g_utf8_validate(text.data() + at, static_cast<gssize>(text.size() - at), &validEnd);
    const auto validLength = static_cast<std::size_t>(validEnd - (text.data() + at));
    if (validLength == 0) {  // a byte that begins no well-formed character: kept as it is
      folded += text[at];
      ++at;
      continue;
    }
    const QString run = QString::fromUtf8(text.data() + at, static_cast<qsizetype>(validLength));
    folded += run.toCaseFolded().toStdString();
    at += validLength;
  }
  return folded;
}

bool isBlankEntry(std::string_view line) { return ascii::trimBlanks(line).empty(); }

// The order of the list decides, not the place in the text: with the entries "bob" and "ann", the
// text "ann, bob" gives 0.
long firstMatchingEntry(const std::vector<std::string>& foldedEntries, std::string_view foldedText) {
  for (std::size_t j = 0; j < foldedEntries.size(); ++j) {
    const std::string& entry = foldedEntries[j];
    // Blank entries have to be skipped, as an empty one would be found in every text. They still
    // count in the index returned.
    if (!isBlankEntry(entry) && foldedText.find(entry) != std::string_view::npos) return static_cast<long>(j);
  }
  return -1;
}

EntryMatcher::EntryMatcher(const std::vector<std::string>& entries) {
  std::vector<std::string> folded;
  folded.reserve(entries.size());
  for (const std::string& entry : entries)
    if (!isBlankEntry(entry)) folded.push_back(caseFold(entry));
  // With nothing but blank entries no automaton is built, and anyMatchIn has to stop at its
  // empty() test before it reads a node.
  if (!folded.empty()) build(folded);
}

namespace {

// The trie of the entries with plain child lists, before it is flattened.
struct Trie {
  // Node 0 is the root and exists from the start; children and ends grow together, one element for
  // each node.
  std::vector<std::vector<std::pair<unsigned char, int32_t>>> children{1};
  std::vector<bool> ends{false};

  // Entries share the nodes of a common beginning: "ab" and "ac" make node 1 for a, 2 for ab and 3
  // for ac. A repeated entry adds nothing.
  void add(const std::string& entry) {
    std::size_t node = 0;
    for (const char c : entry) {
      const auto byte = static_cast<unsigned char>(c);
      auto& list = children[node];
      const auto found = std::find_if(list.begin(), list.end(), [&](const auto& edge) { return edge.first == byte; });
      if (found != list.end()) {
        node = static_cast<std::size_t>(found->second);
        continue;
      }
      // The new node's number is the present size. The edge has to be added before children grows,
      // because growing may move the lists and leave this reference dangling.
      list.emplace_back(byte, static_cast<int32_t>(children.size()));
      node = children.size();
      children.emplace_back();
      ends.push_back(false);
    }
    ends[node] = true;
  }
};

}  // namespace

// Flattening comes first: linkFailures walks the automaton with step(), which reads the flat
// arrays and rootNext_.
void EntryMatcher::build(const std::vector<std::string>& foldedEntries) {
  Trie trie;
  for (const std::string& entry : foldedEntries) trie.add(entry);
  flatten(trie.children, trie.ends);
  linkFailures(trie.children);
}

// Flat edge arrays, sorted per node. The nodes keep the order in which the entries made them, so the nodes along
// one entry lie together in memory.
void EntryMatcher::flatten(std::vector<Edges>& children, const std::vector<bool>& ends) {
  nodes_.assign(children.size(), Node{});
  for (std::size_t n = 0; n < children.size(); ++n) {
    Edges& list = children[n];
    // child() searches these bytes with lower_bound, which needs them sorted.
    std::sort(list.begin(), list.end());
    Node& node = nodes_[n];
    node.endsEntry = ends[n];
    node.edgeCount = static_cast<uint16_t>(list.size());
    // A node with a single edge keeps it in itself, and firstEdge is then the target node. With
    // any other count, firstEdge is a position in the edge arrays; child() tells the two apart by
    // edgeCount.
    if (list.size() == 1) {
      node.onlyByte = list[0].first;
      node.firstEdge = static_cast<uint32_t>(list[0].second);
      continue;
    }
    node.firstEdge = static_cast<uint32_t>(edgeBytes_.size());
    for (const auto& [byte, target] : list) {
      edgeBytes_.push_back(byte);
      edgeTargets_.push_back(target);
    }
  }
  // Bytes that begin no entry lead back to the root, so a step from there always has an answer.
  rootNext_.assign(256, 0);
  for (const auto& [byte, target] : children[0]) rootNext_[byte] = target;
}

// Failure links in breadth-first order, so that every shorter suffix has its link already.
void EntryMatcher::linkFailures(const std::vector<Edges>& children) {
  std::deque<int32_t> queue;
  for (const auto& edge : children[0]) queue.push_back(edge.second);
  while (!queue.empty()) {
    const int32_t node = queue.front();
    queue.pop_front();
    for (const auto& [byte, target] : children[static_cast<std::size_t>(node)]) {
      // For "abc" and "bd", the node for ab links to the node for b. On the text "abd" the d has
      // no edge from ab, but the link leads on to bd and the match is found.
      const int32_t fail = step(nodes_[static_cast<std::size_t>(node)].fail, byte);
      Node& next = nodes_[static_cast<std::size_t>(target)];
      next.fail = fail;
      // An entry that ends a longer path counts too: with "abcd" and "bc", reaching abc is already
      // a match. The link's node is shallower, so its own mark is final by now.
      next.endsEntry = next.endsEntry || nodes_[static_cast<std::size_t>(fail)].endsEntry;
      queue.push_back(target);
    }
  }
}

int32_t EntryMatcher::child(int32_t node, unsigned char byte) const {
  const Node& n = nodes_[static_cast<std::size_t>(node)];
  if (n.edgeCount == 1) return n.onlyByte == byte ? static_cast<int32_t>(n.firstEdge) : -1;
  const auto first = edgeBytes_.begin() + n.firstEdge;
  const auto last = first + n.edgeCount;
  const auto found = std::lower_bound(first, last, byte);
  if (found == last || *found != byte) return -1;
  return edgeTargets_[static_cast<std::size_t>(found - edgeBytes_.begin())];
}

// Follows failure links until some node has an edge for the byte. Each link leads to a shorter
// suffix, so the loop ends at the root at the latest.
int32_t EntryMatcher::step(int32_t node, unsigned char byte) const {
  while (node != 0) {
    const int32_t next = child(node, byte);
    if (next >= 0) return next;
    node = nodes_[static_cast<std::size_t>(node)].fail;
  }
  return rootNext_[byte];
}

bool EntryMatcher::anyMatchIn(std::string_view foldedText) const {
  if (empty()) return false;
  int32_t node = 0;
  for (const char c : foldedText) {
    node = step(node, static_cast<unsigned char>(c));
    // One test is enough here, because linkFailures has already passed the marks of all shorter
    // suffixes on to this node.
    if (nodes_[static_cast<std::size_t>(node)].endsEntry) return true;
  }
  return false;
}

}  // namespace grelvane
