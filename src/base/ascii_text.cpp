/*
 * Compares, searches and trims text byte by byte without the locale. Folding maps one byte to one
 * byte, so lengths and positions stay valid in the original text. The functions that return a
 * string_view copy nothing: the result points into the caller's text and must not outlive it.
 */
#include "base/ascii_text.h"

#include <algorithm>

namespace grelvane::ascii {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

std::string lowerCase(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), lower);
  return folded;
}

std::string upperCase(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), upper);
  return folded;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // With equal lengths, a matching prefix is the whole text.
  return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

// Candidates are found by the first character in either case (memchr speed), which matters for the page frame:
// it replaces a dozen markers in every page it builds.
std::size_t findIgnoringCase(std::string_view text, std::string_view wanted, std::size_t from) {
  constexpr auto npos = std::string_view::npos;
  if (from > text.size()) return npos;
  if (wanted.empty()) return from;
  const char firstLower = lower(wanted[0]), firstUpper = upper(wanted[0]);
  std::size_t nextLower = text.find(firstLower, from);
  // A first character without case, such as '<', needs one search only; npos is the largest value,
  // so min below then picks the other candidate.
  std::size_t nextUpper = firstUpper == firstLower ? npos : text.find(firstUpper, from);
  for (;;) {
    const std::size_t at = std::min(nextLower, nextUpper);
    // Later candidates leave even less room, so the search can end here.
    if (at == npos || wanted.size() > text.size() - at) return npos;
    if (startsWithIgnoringCase(text.substr(at), wanted)) return at;
    // Only the candidate just tried moves on. For "ba" in "abBa" the candidates are 1 and 2; 1
    // fails, the lower-case search finds no more, and 2 matches.
    if (at == nextLower)
      nextLower = text.find(firstLower, at + 1);
    else
      nextUpper = text.find(firstUpper, at + 1);
  }
}

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view trimWhitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\r\n";
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::size_t headerBlockEnd(std::string_view text, std::size_t lineStart) {
  for (std::size_t position = lineStart; position < text.size();) {
    const std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) break;
    // True when only CRs stand before the LF. In "A: b\r\n\r\nHi" the first line ends at 5 and
    // fails; the second starts at 6, its LF is at 7, and 8 is returned, where "Hi" begins.
    if (text.find_first_not_of('\r', position) == end) return end + 1;
    position = end + 1;
  }
  return std::string_view::npos;
}

std::string_view bodyAfterHeaders(std::string_view text) {
  const std::size_t end = headerBlockEnd(text);
  return end == std::string_view::npos ? text : text.substr(end);
}

}  // namespace grelvane::ascii
