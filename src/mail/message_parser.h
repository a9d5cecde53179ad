#pragma once

#include <string>
#include <string_view>

#include "mail/mail_message.h"

// Message texts read with GMime. All results are UTF-8: 8-bit header text without encoded words and body text
// without a usable charset are read as UTF-8 when they are valid UTF-8, else as Windows-1252.
namespace grelvane {

// Sets GMime up, once per process; every function here calls it. Other users of GMime call it first too.
void ensureGmime();

// A mailbox of an address header: its display name, decoded (empty without one), and its address as the header
// wrote it ("xn--" domains stay so).
struct Mailbox {
  std::string name, address;
};
// The first mailbox in an address header text; empty when the text holds none.
Mailbox firstMailbox(std::string_view addressText);

// The bare address of the first mailbox in an address header text: "Joe <joe@x>" gives "joe@x". Empty when the
// text holds no mailbox.
std::string bareAddress(std::string_view addressText);

// From, sender, To, Subject, Date and the topmost Authentication-Results from the header block at the start of
// `text` (up to the first empty line). This is the fast path of a listing: only those header fields are read.
void readHeaderFields(std::string_view text, MailMessage& message);

// The From text alone, as readHeaderFields gives it: for the many messages of a run whose other fields are known.
std::string headerFromText(std::string_view text);

// Every field from a whole message text: the header fields, the bodies and the fallback text; wholeText is the
// text and size its length.
MailMessage parseMessageText(const std::string& text);

}  // namespace grelvane
