#include "mail/protocol_text.h"

#include "base/ascii_text.h"

namespace grelvane {

std::string_view firstWord(std::string_view line) {
  const std::string_view text = ascii::trimWhitespace(line);
  return text.substr(0, text.find(' '));
}

bool isSafeArgument(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace grelvane
