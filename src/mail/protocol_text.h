#pragma once

#include <set>
#include <string>
#include <string_view>

// Small text helpers shared by the POP3 and SMTP sessions.
namespace grelvane {

std::string_view firstWord(std::string_view line);
// A command argument that cannot end the command early or start another one: no CR, LF or NUL.
bool isSafeArgument(std::string_view text);
// Whether the text holds a byte above 0x7F: SMTP's 8BITMIME and a MIME part's 8bit encoding depend on it.
bool hasEightBitBytes(std::string_view text);
// The words after the first of a capability line, upper-cased: the mechanisms of a "SASL ..." or "AUTH ..." line.
std::set<std::string> offeredMechanisms(std::string_view line);

}  // namespace grelvane
