#pragma once

#include <string>
#include <string_view>

// Small text helpers shared by the POP3 and SMTP sessions.
namespace grelvane {

std::string_view firstWord(std::string_view line);
// A command argument that cannot end the command early or start another one: no CR, LF or NUL.
bool isSafeArgument(std::string_view text);

}  // namespace grelvane
