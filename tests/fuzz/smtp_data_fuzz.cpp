#include "fuzz_support.h"
#include "mail/smtp_session.h"

// A stranger's message text as the DATA of a restore: whatever its line ends, the server sees CR LF lines only, no
// line that ends the data early, and, once the dots are taken off again, the text's own lines.
namespace grelvane {
namespace {

// The text's lines with every line end (CR LF, a bare LF or a bare CR) as CR LF, as the server stores them.
std::string withCrLfLines(std::string_view text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      lines += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines += "\r\n";
  }
  if (lines.empty() || lines.back() != '\n') lines += "\r\n";
  return lines;
}

// Undoes the dot-stuffing; false when a line is "." alone (the end of the data) or a line end is not CR LF.
bool unstuffed(std::string_view data, std::string& lines) {
  for (std::size_t start = 0; start < data.size();) {
    const std::size_t end = data.find("\r\n", start);
    if (end == std::string_view::npos) return false;
    std::string_view line = data.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string_view::npos || line == ".") return false;
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    lines.append(line).append("\r\n");
    start = end + 2;
  }
  return true;
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  const std::string text(fuzz::inputText(data, size));
  std::string lines;
  fuzz::require(unstuffed(smtpDataText(text), lines), "the data has CR LF lines only and no end-of-data line");
  fuzz::require(lines == withCrLfLines(text), "the server gets the text's lines");
  return 0;
}
