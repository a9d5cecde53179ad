#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace grelvane {

// One message as the mail client reports it: headers of a listing, or a whole fetched or stored message.
// All text is UTF-8.
struct MailMessage {
  std::string from;     // the decoded From header text, e.g. "Joe Doe <joe@example.com>"
  std::string sender;   // the bare address of the From header, e.g. "joe@example.com"
  std::string subject;  // decoded
  std::optional<int64_t> date;  // the Date header as seconds since the epoch; empty when missing or unreadable
  int32_t size = 0;     // bytes: the LIST size on the server, or the length of a stored text
  std::string uidl;
  std::string wholeText;  // headers and body exactly as received (empty in a header listing)
  bool hasHtmlBody = false;
  std::string htmlBody;
  bool hasTextBody = false;
  std::string textBody;
  std::string fallbackText;  // the decoded body as text, for a message with neither body
};

}  // namespace grelvane
