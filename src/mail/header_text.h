#pragma once

#include <string>
#include <string_view>

namespace grelvane {

// An unfolded header field value as UTF-8 text: every well-formed encoded word ("=?charset?B|Q?...?=", padded or
// not) is decoded; adjacent words of one charset are joined byte by byte before their charset is read (senders
// split a character between two words) and the white space between adjacent words goes. A malformed word stays
// as it stands; 8-bit text outside words is read like an undeclared body. A NUL becomes U+FFFD.
std::string decodedHeaderText(std::string_view value);

}  // namespace grelvane
