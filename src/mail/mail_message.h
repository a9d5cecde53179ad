#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace grelvane {

// One message as the mail client reports it: headers of a listing, or a whole fetched or stored message.
// All text is UTF-8: encoded words are decoded, and 8-bit text without a usable charset is read as UTF-8 when it
// is valid UTF-8, else as Windows-1252. Header fields missing from the message are empty.
struct MailMessage {
  std::string from;     // the decoded From header text, unfolded and trimmed, e.g. "Joe Doe <joe@example.com>"
  std::string sender;   // the bare address of the From header, e.g. "joe@example.com"; the From text when it
                        // holds no address; a domain stays as the header wrote it ("xn--" or Unicode)
  std::string senderName;  // the display name of the From mailbox, decoded, e.g. "Joe Doe"; empty without one
  std::string subject;  // decoded, unfolded and trimmed
  std::string to;       // the decoded To header text, unfolded and trimmed
  std::optional<int64_t> date;  // the Date header as seconds since the epoch; empty when missing or unreadable
  // The topmost Authentication-Results header as received (possibly folded): the one the user's own provider
  // added; those below it may come from the sender.
  std::string authResults;
  std::string messageId;   // the Message-ID header as written, e.g. "<1234@example.com>"; empty without one
  // A hash of the From, To, Cc and Subject header fields: what stays of a message without a Message-ID when
  // servers on the way add theirs (trace fields, a Message-ID, a Date). Hexadecimal.
  std::string headerHash;
  int32_t size = 0;     // bytes: the LIST size on the server, or the length of a stored text
  std::string uidl;
  int number = 0;  // the server's message number in the session that listed it; 0 for a stored text
  std::string wholeText;  // headers and body exactly as received, dot-unstuffed (empty in a header listing)
  // The bodies: the first text/html and the first text/plain part that is not an attachment, transfer-decoded
  // and converted from their charset. Parts of an attached message do not count.
  bool hasHtmlBody = false;
  std::string htmlBody;
  bool hasTextBody = false;
  std::string textBody;
  // The decoded body as text, for showing a message with neither body: the content of its first part whatever
  // its type, transfer-decoded and converted like the bodies (for a message with a text body, that body).
  std::string fallbackText;
};

}  // namespace grelvane
