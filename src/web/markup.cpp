/*
 * Escapes text for the places of a page where it is put: HTML text, attributes, script strings and
 * links. Every function returns a new string, working byte by byte; the right one depends on where
 * the text goes.
 */
#include "web/markup.h"

namespace grelvane::markup {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string hexOf(unsigned char c) { return {kHexDigits[c >> 4], kHexDigits[c & 0x0F]}; }

enum class Place { Attribute, Text };

std::string escaped(std::string_view text, Place place) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (const char c = text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += place == Place::Attribute ? "&#39;" : "'"; break;
      // In text, a CR before LF gets a br tag in front and the LF follows as an ordinary
      // character; a lone CR stays as it is.
      case '\r': out += place == Place::Text && text.substr(i, 2) == "\r\n" ? "<br>\r" : "\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string attribute(std::string_view text) { return escaped(text, Place::Attribute); }

std::string text(std::string_view text) { return escaped(text, Place::Text); }

std::string scriptString(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // A plain char may be negative, which would spoil the range tests and the index into the hex
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain =
        byte >= 0x80 || isAsciiAlphanumeric(byte) || std::string_view(" @._+-").find(c) != std::string_view::npos;
    escaped += plain ? std::string(1, c) : "\\x" + hexOf(byte);
  }
  return escaped;
}

std::string queryValue(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = isAsciiAlphanumeric(byte) || std::string_view("-._~").find(c) != std::string_view::npos;
    // A space becomes %20, not a plus sign, and a two-byte UTF-8 character becomes two groups,
    // such as %C3%A9.
    encoded += plain ? std::string(1, c) : "%" + hexOf(byte);
  }
  return encoded;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size(); ++end) {
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
    const bool startsCharacter = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    // Stops at the start of the character after the last one wanted: "aéb" with a count of 2 stops
    // at byte 3 and gives "aé".
    if (startsCharacter && characters++ == count) break;
  }
  return std::string(text.substr(0, end));
}

}  // namespace grelvane::markup
