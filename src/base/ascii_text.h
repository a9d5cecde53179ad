#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text rules for protocol and file bytes: letter case is A to Z only, whatever the locale, and every other byte
// (8-bit text included) stays as it is.
namespace grelvane::ascii {

char lower(char c);
char upper(char c);
std::string lowerCase(std::string_view text);
std::string upperCase(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// Where `wanted` first occurs in `text` at or after `from`, letter case ignored; npos when nowhere. An empty
// `wanted` occurs at `from`.
std::size_t findIgnoringCase(std::string_view text, std::string_view wanted, std::size_t from = 0);

// Without the spaces at both ends.
std::string_view trimBlanks(std::string_view text);
// Without spaces, tabs, CRs and LFs at both ends.
std::string_view trimWhitespace(std::string_view text);
// Without the CRs and LFs at its end.
std::string_view withoutLineEnd(std::string_view line);

// Just after the empty line (nothing but CRs before its LF) that ends the header block of a message text; npos
// when the text holds none. The search begins at `lineStart`, which must be the start of a line.
std::size_t headerBlockEnd(std::string_view text, std::size_t lineStart = 0);
// The text after the header block; all of it when there is no header block to end.
std::string_view bodyAfterHeaders(std::string_view text);

}  // namespace grelvane::ascii
