#include "web/text_helpers.h"

#include <QByteArray>
#include <algorithm>

#include "base/ascii_text.h"
#include "platform/private_files.h"

namespace grelvane {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Qt turns a "%" that starts no code ("100%", "%zz") into a byte of its own choosing; such a sign stays itself.
std::string withStrayPercentsEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool startsCode = i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
    escaped += text[i];
    if (text[i] == '%' && !startsCode) escaped += "25";
  }
  return escaped;
}

struct Replacement {
  const char* from;
  const char* to;
};

// The fixed table of message view answers, applied in this order. The characters A7, B2, B3, DF and B4 of the
// single-byte code page are written as UTF-8.
constexpr Replacement kUrlDecodeTable[] = {
    {"+", " "},           {"%0D%0A", "\r\n"},   {"%21", "!"},  {"%22", "\""}, {"%A7", "\xC2\xA7"},
    {"%24", "$"},         {"%25", "%"},         {"%26", "&"},  {"%2F", "/"},  {"%28", "("},
    {"%29", ")"},         {"%3D", "="},         {"%3F", "?"},  {"%B2", "\xC2\xB2"}, {"%B3", "\xC2\xB3"},
    {"%7B", "{"},         {"%5B", "["},         {"%5D", "]"},  {"%7D", "}"},  {"%5C", "\\"},
    {"%DF", "\xC3\x9F"},  {"%23", "#"},         {"%27", "'"},  {"%3A", ":"},  {"%2C", ","},
    {"%3B", ";"},         {"%60", "`"},         {"%7E", "~"},  {"%2B", "+"},  {"%B4", "\xC2\xB4"},
};

}  // namespace

std::string replaceAllIgnoringCase(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = ascii::findIgnoringCase(text, from); at != std::string::npos;
       at = ascii::findIgnoringCase(text, from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string urlDecode(std::string text) {
  for (const Replacement& row : kUrlDecodeTable) replaceAll(text, row.from, row.to);
  return text;
}

std::string formDecode(const std::string& text) {
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(withStrayPercentsEscaped(spaced))).toStdString();
}

std::string fileReadAll(const std::string& path) {
  return path.empty() ? "" : platform::readWholeFile(path).value_or("");
}

}  // namespace grelvane
