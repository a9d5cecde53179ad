/*
 * Splits protocol lines into words and checks text before it goes into a command. The returned
 * views point into the caller's text, so they must not outlive it.
 */
#include "mail/protocol_text.h"

#include <algorithm>

#include "base/ascii_text.h"

namespace grelvane {

std::string_view firstWord(std::string_view line) {
  const std::string_view text = ascii::trimWhitespace(line);
  return text.substr(0, text.find(' '));
}

// The length 3 is given because the literal would otherwise end at its NUL.
bool isSafeArgument(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool hasEightBitBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::set<std::string> offeredMechanisms(std::string_view line) {
  std::set<std::string> mechanisms;
  std::string_view rest = ascii::trimWhitespace(line);
  rest.remove_prefix(std::min(rest.size(), firstWord(rest).size()));
  // Trimming on each pass skips repeated spaces: "AUTH  login PLAIN" gives LOGIN and PLAIN.
  while (!(rest = ascii::trimWhitespace(rest)).empty()) {
    const std::string_view word = rest.substr(0, rest.find(' '));
    mechanisms.insert(ascii::upperCase(word));
    rest.remove_prefix(word.size());
  }
  return mechanisms;
}

}  // namespace grelvane
