/*
 * Turns message bytes in a named or unknown charset into UTF-8 through a chain of attempts. A
 * label is first reduced to an iconv name, then the whole text is converted strictly under that
 * name, and a failure at either step falls through to the 8-bit reading, which keeps valid UTF-8
 * and otherwise asks GMime to choose. Each stage's output passes the same UTF-8 check before it is
 * accepted. The label table and the Windows-1252 options are built on first use and then shared by
 * later calls.
 */
#include "mail/charset_text.h"

#include <gmime/gmime.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "base/ascii_text.h"
#include "mail/message_parser.h"

namespace grelvane {
namespace {

// Takes a string that GLib allocated.
std::string taken(char* text) {
  // A null result from GLib becomes an empty string, so callers need no check of their own. The
  // copy ends at the first NUL.
  if (!text) return {};
  std::string copy(text);
  g_free(text);
  return copy;
}

// One row of the table below. Labels must be written in lower case, because the lookup lowers the
// sender's label before comparing and would never match a capital here.
struct CharsetLabels {
  const char* iconvName;
  std::vector<std::string_view> labels;
};

// The labels of browsers' encoding table, each group under the iconv charset that decodes what senders mean by
// them: a label names the legacy standard, but mail programs write the vendor's superset.
const CharsetLabels kLabelGroups[] = {
    {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
      "latin2"}},
    {"ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
      "latin3"}},
    {"ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
      "latin4"}},
    {"ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
      "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
      "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
      "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", {"koi8-ru", "koi8-u"}},
    {"MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"CP1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
      "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
      "x-cp1252"}},
    {"CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"CP1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
      "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"GB18030",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk",
      "gb18030", "cp936", "ms936", "windows-936", "euc-cn"}},
    {"BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"CP932", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"CP949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
      "ksc_5601", "windows-949"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE", {"utf-16le"}},
};

const std::unordered_map<std::string_view, const char*>& labelTable() {
  static const auto table = [] {
    std::unordered_map<std::string_view, const char*> byLabel;
    // The keys are views into string literals, which live as long as the program, so the map never
    // dangles. If a label stood in two groups, emplace would keep the earlier one.
    for (const CharsetLabels& group : kLabelGroups)
      for (std::string_view label : group.labels) byLabel.emplace(label, group.iconvName);
    return byLabel;
  }();
  return table;
}

// Reads 8-bit text as Windows-1252 alone, for bytes that no other reading turned into valid UTF-8.
GMimeParserOptions* windows1252Options() {
  static GMimeParserOptions* const windows1252 = [] {
    GMimeParserOptions* created = g_mime_parser_options_new();
    // The list ends at the null pointer, which is how GMime finds its length.
    static const char* charsets[] = {"windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(created, charsets);
    return created;
  }();
  return windows1252;
}

// GMime's UTF-8 is not always valid: iconv passes sequences above U+10FFFF and 5- and 6-byte forms through.
std::string validUtf8(std::string text) {
  // The second decoding works on the text it is given, not on the message's original bytes. For
  // example, F4 90 80 80 would be U+110000, so the check rejects it and the four bytes are read
  // singly.
  if (isValidUtf8(text)) return text;
  return taken(g_mime_utils_decode_8bit(windows1252Options(), text.data(), text.size()));
}

// All or nothing: an unknown charset, an illegal sequence or a character cut off at the end gives
// none, so the caller can try another reading of the same bytes. The cause is not kept.
std::optional<std::string> strictlyConverted(std::string_view bytes, const std::string& charset) {
  gsize written = 0;
  char* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset.c_str(), nullptr,
                              &written, nullptr);
  if (!converted) return std::nullopt;
  // The length comes from g_convert because the output may contain NULs; stopping at the first
  // would hide the rest from the check below.
  std::string text(converted, written);
  g_free(converted);
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

}  // namespace

// The explicit length allows views without a terminator. GLib's length variant also rejects an
// embedded NUL, so text containing one counts as invalid here, while empty text is valid.
bool isValidUtf8(std::string_view bytes) { return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr); }

std::string iconvCharsetName(std::string_view label) {
  // Without a star, find gives npos and substr keeps the whole label. Cutting before trimming also
  // removes blanks that stood in front of the star.
  label = ascii::trimWhitespace(label.substr(0, label.find('*')));  // "utf-8*en": a language follows the star
  const std::string lower = ascii::lowerCase(label);
  const auto found = labelTable().find(lower);
  // An empty label is in no group and comes back empty, which charsetTextAsUtf8 takes as no
  // charset.
  return found == labelTable().end() ? lower : found->second;
}

std::string eightBitTextAsUtf8(std::string_view bytes) {
  // UTF-8 has to be tried first: C3 A9 is "é" here, but Windows-1252 would accept the same bytes
  // as "Ã©".
  if (isValidUtf8(bytes)) return std::string(bytes);
  // GMime must be initialised before its default parser options are fetched.
  ensureGmime();
  GMimeParserOptions* fallbackCharsets = g_mime_parser_options_get_default();
  return validUtf8(taken(g_mime_utils_decode_8bit(fallbackCharsets, bytes.data(), bytes.size())));
}

std::string charsetTextAsUtf8(std::string_view bytes, std::string_view label) {
  const std::string charset = iconvCharsetName(label);
  // UTF-8 needs no conversion, and the 8-bit reading does its validity check anyway. Other
  // charsets are tried before that check, since ISO-2022-JP text consists of 7-bit bytes and would
  // pass as UTF-8 with its escape sequences left in. A "shift_jis" text ending in a lone lead byte
  // 82 fails under CP932 and goes on to the fallback.
  if (!charset.empty() && charset != "UTF-8") {
    if (auto converted = strictlyConverted(bytes, charset)) return std::move(*converted);
  }
  return eightBitTextAsUtf8(bytes);
}

}  // namespace grelvane
