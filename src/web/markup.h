#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from a message, made safe for the place of a page where it goes.
namespace grelvane::markup {

// The HTML escaper, for the two places of a page where text goes; both make entities of "&", "<", ">" and '"'.
// For an attribute value in either kind of quotes: "'" becomes an entity as well.
std::string attribute(std::string_view text);
// For HTML text between tags, shown as lines: each CR LF ends its line with "<br>".
std::string text(std::string_view text);

// For a string literal in quotes of either kind inside a script that sits in an attribute (an onClick): every
// ASCII character other than letters, digits, space and "@._+-" becomes \xHH, so nothing can end the string, the
// script or the attribute. Bytes above ASCII stay as they are.
std::string scriptString(std::string_view text);

// For a value in the query part of a link: every byte other than letters, digits and "-._~" becomes %XX.
std::string queryValue(std::string_view text);

// The first `count` characters; a UTF-8 sequence counts as one character and is never cut.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace grelvane::markup
