#include "mail/header_text.h"

#include <gmime/gmime.h>

#include <optional>
#include <vector>

#include "base/ascii_text.h"
#include "mail/charset_text.h"
#include "mail/message_parser.h"

namespace grelvane {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// "=?label?B?payload?=" as written; its payload is read separately.
struct EncodedWord {
  std::string_view label;
  char encoding = 0;  // 'B' or 'Q'
  std::string_view payload;
  std::size_t end = 0;  // just after "?="
};

// Text as it stood, or the bytes of adjacent encoded words of one charset.
struct Piece {
  bool encoded = false;
  std::string label, charset;  // the first word's label and its iconv name
  std::string bytes;
};

// The syntax of a word that starts at `start` with "=?". A Q payload may hold blanks, as some senders write it.
std::optional<EncodedWord> encodedWordAt(std::string_view text, std::size_t start) {
  const std::size_t labelEnd = text.find('?', start + 2);
  if (labelEnd == std::string_view::npos || labelEnd == start + 2 || labelEnd + 2 >= text.size() ||
      text[labelEnd + 2] != '?')
    return std::nullopt;
  EncodedWord word;
  word.label = text.substr(start + 2, labelEnd - start - 2);
  word.encoding = ascii::upper(text[labelEnd + 1]);
  const std::size_t payloadEnd = text.find("?=", labelEnd + 3);
  if (word.label.find_first_of(kBlanks) != std::string_view::npos || (word.encoding != 'B' && word.encoding != 'Q') ||
      payloadEnd == std::string_view::npos)
    return std::nullopt;
  word.payload = text.substr(labelEnd + 3, payloadEnd - labelEnd - 3);
  word.end = payloadEnd + 2;
  return word;
}

// A B payload with its padding or without it; none when it holds other characters or stops inside a byte.
std::optional<std::string> base64Bytes(std::string_view payload) {
  const std::string_view data = payload.substr(0, payload.find_last_not_of('=') + 1);
  if (data.find_first_not_of(kBase64Alphabet) != std::string_view::npos || data.size() % 4 == 1) return std::nullopt;
  std::string padded(data);
  padded.append((4 - data.size() % 4) % 4, '=');
  gsize length = 0;
  guchar* decoded = g_base64_decode(padded.c_str(), &length);
  std::string bytes = decoded ? std::string(reinterpret_cast<const char*>(decoded), length) : std::string();
  g_free(decoded);
  return bytes;
}

// A Q payload: "_" is a space; none when a "=" is not followed by two hex digits.
std::optional<std::string> qBytes(std::string_view payload) {
  std::string text(payload);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') text[i] = ' ';
    if (text[i] == '=' && !(i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])))
      return std::nullopt;
  }
  std::string bytes(text.size(), '\0');
  int state = 0;
  guint32 save = 0;
  bytes.resize(g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                                  reinterpret_cast<unsigned char*>(bytes.data()), &state, &save));
  return bytes;
}

bool isBlank(const Piece& piece) {
  return !piece.encoded && piece.bytes.find_first_not_of(kBlanks) == std::string::npos;
}

// A decoded word goes onto the words before it: the blanks between two words go, and the bytes of one charset
// are joined.
void addWord(std::vector<Piece>& pieces, const EncodedWord& word, std::string bytes) {
  if (pieces.size() >= 2 && isBlank(pieces.back()) && pieces[pieces.size() - 2].encoded) pieces.pop_back();
  const std::string charset = iconvCharsetName(word.label);
  if (!pieces.empty() && pieces.back().encoded && pieces.back().charset == charset) {
    pieces.back().bytes += bytes;
    return;
  }
  pieces.push_back(Piece{true, std::string(word.label), charset, std::move(bytes)});
}

std::vector<Piece> piecesOf(std::string_view text) {
  std::vector<Piece> pieces;
  std::size_t plainStart = 0;
  for (std::size_t at = text.find("=?"); at != std::string_view::npos;) {
    const auto word = encodedWordAt(text, at);
    auto bytes = !word ? std::nullopt : word->encoding == 'B' ? base64Bytes(word->payload) : qBytes(word->payload);
    if (!bytes) {
      at = text.find("=?", at + 1);
      continue;
    }
    if (at > plainStart) pieces.push_back(Piece{false, {}, {}, std::string(text.substr(plainStart, at - plainStart))});
    addWord(pieces, *word, std::move(*bytes));
    plainStart = word->end;
    at = text.find("=?", plainStart);
  }
  if (plainStart < text.size()) pieces.push_back(Piece{false, {}, {}, std::string(text.substr(plainStart))});
  return pieces;
}

// A NUL would cut the text short wherever it goes on as a C string.
std::string pieceText(const Piece& piece) {
  std::string text;
  std::string_view rest = piece.bytes;
  for (std::size_t nul = rest.find('\0');; nul = rest.find('\0')) {
    const std::string_view part = rest.substr(0, nul);
    text += piece.encoded ? charsetTextAsUtf8(part, piece.label) : eightBitTextAsUtf8(part);
    if (nul == std::string_view::npos) return text;
    text += kReplacementCharacter;
    rest.remove_prefix(nul + 1);
  }
}

}  // namespace

std::string decodedHeaderText(std::string_view value) {
  ensureGmime();
  std::string text;
  for (const Piece& piece : piecesOf(value)) text += pieceText(piece);
  return text;
}

}  // namespace grelvane
