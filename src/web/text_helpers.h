#pragma once

#include <cstddef>
#include <string>

namespace grelvane {

// Every occurrence of `from`, letter case ignored, becomes `to`.
std::string replaceAllIgnoringCase(std::string text, const std::string& from, const std::string& to);

// The fixed table of 30 literal replacements applied to message view answers.
std::string urlDecode(std::string text);

// Complete decoding of a form value: "+" and every %XX (either case of hex digit), giving UTF-8 bytes.
std::string formDecode(const std::string& text);

// The whole file as bytes; empty when the path is empty, missing or unreadable.
std::string fileReadAll(const std::string& path);

}  // namespace grelvane
