#pragma once

#include <string>
#include <string_view>

// Message bytes in some charset as UTF-8. Text whose charset is missing, unknown to iconv or wrong for its bytes
// is read as UTF-8 when it is valid UTF-8, else with GMime's fallback charsets (Windows-1252): every result is
// valid UTF-8.
namespace grelvane {

bool isValidUtf8(std::string_view bytes);

// The name iconv knows for a charset label as mail programs write it ("x-sjis", "ISO_8859-1", "utf-8*en"): the
// labels of browsers' encoding table map to the superset that the label means in practice ("shift_jis" to
// CP932, "iso-8859-1" to CP1252); other labels are passed on, lower case. "UTF-8" for every UTF-8 label.
std::string iconvCharsetName(std::string_view label);

// Bytes without a charset, as 8-bit header text and undeclared bodies come.
std::string eightBitTextAsUtf8(std::string_view bytes);

// Bytes in the charset of `label` (or none: empty).
std::string charsetTextAsUtf8(std::string_view bytes, std::string_view label);

}  // namespace grelvane
