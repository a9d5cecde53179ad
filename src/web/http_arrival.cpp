/*
 * Judges from the bytes received so far whether a request is complete, and picks header values and
 * the path out of it. No state is kept between calls: requestArrival looks at the whole buffer
 * again each time.
 */
#include "web/http_arrival.h"

#include <charconv>
#include <optional>

#include "base/ascii_text.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The declared body length: 0 without the header, empty when its value is no whole number.
std::optional<std::size_t> contentLength(const std::string& headerBlock) {
  const std::optional<std::string> value = headerField(headerBlock, "Content-Length");
  if (!value) return 0;
  std::size_t length = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, length);
  // Signs, inner blanks, trailing text as in "12abc" and numbers too large for size_t all end
  // here.
  if (value->empty() || error != std::errc() || stop != end) return std::nullopt;
  return length;
}

}  // namespace

std::optional<std::string> headerField(const std::string& request, std::string_view name) {
  const std::size_t blankLine = request.find("\r\n\r\n");
  // The CR LF of the last header line is kept, so that its value has an end to be found; the body
  // is never searched.
  const std::string headerBlock = request.substr(0, blankLine == std::string::npos ? blankLine : blankLine + 2);
  // The leading CR LF ties the match to the start of a line: "X-Content-Length:" is not taken for
  // "Content-Length:".
  const std::string line = "\r\n" + std::string(name) + ":";
  const std::size_t at = ascii::findIgnoringCase(headerBlock, line);
  if (at == std::string::npos) return std::nullopt;
  std::size_t from = at + line.size();
  std::size_t to = headerBlock.find("\r\n", from);
  while (from < to && isBlank(headerBlock[from])) ++from;
  while (to > from && isBlank(headerBlock[to - 1])) --to;
  return headerBlock.substr(from, to - from);
}

Arrival requestArrival(const std::string& received) {
  const std::size_t blankLine = received.find("\r\n\r\n");
  if (blankLine == std::string::npos) return received.size() > kMaxHeaderBlock ? Arrival::TooLarge : Arrival::Partial;
  const std::optional<std::size_t> length = contentLength(received.substr(0, blankLine + 2));
  // An unreadable length is reported as TooLarge too, since waiting for more bytes could not
  // settle it.
  if (!length || *length > kMaxBody) return Arrival::TooLarge;
  // With the blank line at 100 and a length of 20, the request is complete from 124 bytes on.
  return received.size() - (blankLine + 4) >= *length ? Arrival::Complete : Arrival::Partial;
}

std::string requestLinePath(const std::string& received) {
  for (const char* method : {"GET ", "POST "}) {
    if (!received.starts_with(method)) continue;
    const std::size_t from = std::char_traits<char>::length(method);
    const std::size_t space = received.find(' ', from);
    const std::size_t lineEnd = received.find("\r\n");
    // The space must come before the line's end, so "GET /a" followed by CR LF has no path.
    if (space == std::string::npos || space > lineEnd) return "";
    return received.substr(from, space - from);
  }
  return "";
}

}  // namespace grelvane
