/*
 * Turns raw message text into a MailMessage in two separate passes. A hand-written scan picks a
 * few raw header fields out of the header block, and from these come the decoded texts, the
 * sender, the date and the identity hash; a listing needs no more than that. For a whole message,
 * GMime then parses the same text again, and a walk over its part tree picks the bodies. Both
 * passes rely on GMime's process-wide default parser options, so each public entry point runs
 * ensureGmime, directly or through firstMailbox, before it uses them.
 */
#include "mail/message_parser.h"

#include <gmime/gmime.h>
#include <sodium.h>

#include <memory>
#include <mutex>

#include "base/ascii_text.h"
#include "mail/charset_text.h"
#include "mail/gobject_ptr.h"
#include "mail/header_text.h"
#include "mail/protocol_text.h"

namespace grelvane {
namespace {

// The shared default object, the same one on which ensureGmime sets the fallback charsets.
GMimeParserOptions* options() { return g_mime_parser_options_get_default(); }

// GMime hands back an "xn--" domain in Unicode; the address is taken as the header wrote it, since that is what
// the list entries are matched against and what a server expects.
Mailbox mailboxOf(InternetAddress* address, std::string_view written) {
  auto* mailbox = INTERNET_ADDRESS_MAILBOX(address);
  const char* name = internet_address_get_name(address);
  const std::string asAscii = internet_address_mailbox_get_idn_addr(mailbox);
  // The ASCII form wins only if it stands in the header text: "joe@xn--mnchen-3ya.de" is found and
  // kept, while a domain written in Unicode is not found and takes the other branch.
  const bool writtenAscii = ascii::findIgnoringCase(written, asAscii) != std::string_view::npos;
  return Mailbox{name ? eightBitTextAsUtf8(name) : std::string(),
                 writtenAscii ? asAscii : eightBitTextAsUtf8(internet_address_mailbox_get_addr(mailbox))};
}

// The first occurrence of each header field that a listing needs, raw and possibly folded.
struct RawFields {
  std::string from, subject, date, authResults, messageId, to, cc;
  // Set at the first occurrence even if its value is empty, so a later field of the same name
  // cannot fill it in.
  bool hasFrom = false, hasSubject = false, hasDate = false, hasAuthResults = false, hasMessageId = false,
       hasTo = false, hasCc = false;
};

RawFields scanHeaderBlock(std::string_view text) {
  RawFields fields;
  std::string* current = nullptr;  // the field whose continuation lines follow
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t end = text.find('\n', position);
    // The line keeps its line end, so folded values stay as received; a last line without one runs
    // to the end of the text.
    const std::string_view line = text.substr(position, end == std::string_view::npos ? end : end + 1 - position);
    position = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view content = ascii::withoutLineEnd(line);
    if (content.empty()) break;  // the empty line that ends the header block
    if (content.front() == ' ' || content.front() == '\t') {
      // Continuation lines of a field that was not taken, whether unlisted or a repeat, are
      // dropped here because current is null.
      if (current) current->append(line);
      continue;
    }
    current = nullptr;
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = ascii::trimWhitespace(content.substr(0, colon));
    const std::string_view value = line.substr(colon + 1);
    auto take = [&](std::string& field, bool& seen) {
      if (seen) return;
      seen = true;
      field.assign(value);
      current = &field;
    };
    if (ascii::equalsIgnoringCase(name, "from")) take(fields.from, fields.hasFrom);
    else if (ascii::equalsIgnoringCase(name, "subject")) take(fields.subject, fields.hasSubject);
    else if (ascii::equalsIgnoringCase(name, "date")) take(fields.date, fields.hasDate);
    else if (ascii::equalsIgnoringCase(name, "authentication-results"))
      take(fields.authResults, fields.hasAuthResults);
    else if (ascii::equalsIgnoringCase(name, "message-id")) take(fields.messageId, fields.hasMessageId);
    else if (ascii::equalsIgnoringCase(name, "to")) take(fields.to, fields.hasTo);
    else if (ascii::equalsIgnoringCase(name, "cc")) take(fields.cc, fields.hasCc);
  }
  return fields;
}

// The field's value with its folding undone and its blanks at either end gone.
std::string_view unfoldedValue(const std::string& raw, std::string& buffer) {
  // The result is a view into the buffer, so the caller must keep the buffer unchanged while using
  // it. Only CR and LF go; the blank that starts a continuation line stays, so "a\r\n b" becomes
  // "a b".
  buffer.clear();
  for (char c : raw)
    if (c != '\r' && c != '\n') buffer += c;
  return ascii::trimWhitespace(buffer);
}

constexpr std::size_t kHeaderHashBytes = 16;

std::string identityHash(const RawFields& raw) {
  static const bool sodiumReady = sodium_init() >= 0;  // picks the fastest code; the hash is the same without it
  (void)sodiumReady;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHeaderHashBytes);
  std::string buffer;
  // The order of the fields is part of the hash: changing it changes the result for the same
  // message. A missing field counts like an empty one.
  for (const std::string* field : {&raw.from, &raw.to, &raw.cc, &raw.subject}) {
    const std::string_view value = unfoldedValue(*field, buffer);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(value.data()), value.size());
    // Unfolded values hold no line feed, so this separator keeps the field borders distinct: "ab"
    // then "c" hashes differently from "a" then "bc".
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("\n"), 1);
  }
  unsigned char digest[kHeaderHashBytes];
  crypto_generichash_final(&state, digest, sizeof digest);
  // Two digits for each byte and the closing NUL: 33 characters for 16 bytes.
  char hex[2 * kHeaderHashBytes + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string headerFieldText(const std::string& raw) {
  std::string buffer;
  // Trimmed a second time because decoding can bring out blanks: "=?utf-8?q?_Hi_?=" decodes to "
  // Hi ".
  return std::string(ascii::trimWhitespace(decodedHeaderText(unfoldedValue(raw, buffer))));
}

std::optional<int64_t> headerDate(const std::string& raw) {
  GDateTime* date = g_mime_utils_header_decode_date(raw.c_str());
  if (!date) return std::nullopt;
  const int64_t seconds = g_date_time_to_unix(date);
  // The decoded date is a reference of our own, so it is released once the seconds are read.
  g_date_time_unref(date);
  return seconds;
}

std::string partText(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());  // undoes the transfer encoding
  // The byte array belongs to the stream, so the stream has to live until the text is converted.
  const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data), bytes->len);
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  return charsetTextAsUtf8(raw, charset ? charset : "");
}

// Borrowed pointers into the parsed message's tree, valid only while that message is alive.
struct Bodies {
  GMimePart* html = nullptr;
  GMimePart* text = nullptr;
  GMimePart* firstLeaf = nullptr;
};

// Walks the multipart tree in order; embedded messages (forwards, bounces) are attachments, not the body.
void findBodies(GMimeObject* object, Bodies& bodies) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      findBodies(g_mime_multipart_get_part(multipart, i), bodies);
    return;
  }
  // An attached message is a GMimeMessagePart, not a GMimePart, so the walk stops here and its
  // inner parts are not seen.
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  // Taken before the attachment check, so a message that holds nothing but an attachment still has
  // a first leaf for the fallback text.
  if (!bodies.firstLeaf) bodies.firstLeaf = part;
  if (g_mime_part_is_attachment(part)) return;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!bodies.html && g_mime_content_type_is_type(type, "text", "html")) bodies.html = part;
  if (!bodies.text && g_mime_content_type_is_type(type, "text", "plain")) bodies.text = part;
}

void readBodies(const std::string& text, MailMessage& message) {
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options()));
  Bodies bodies;
  if (parsed && g_mime_message_get_mime_part(parsed.get()))
    findBodies(g_mime_message_get_mime_part(parsed.get()), bodies);
  // The flag tells an empty HTML body from none at all.
  message.hasHtmlBody = bodies.html != nullptr;
  if (bodies.html) message.htmlBody = partText(bodies.html);
  message.hasTextBody = bodies.text != nullptr;
  if (bodies.text) message.textBody = partText(bodies.text);
  // Without any leaf, as when the whole body is one attached message, the raw text after the
  // headers is shown without transfer decoding.
  message.fallbackText = bodies.firstLeaf ? partText(bodies.firstLeaf) : eightBitTextAsUtf8(ascii::bodyAfterHeaders(text));
}

}  // namespace

void ensureGmime() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    // UTF-8 must come first: Windows-1252 accepts nearly any bytes, so ahead of it it would turn
    // valid UTF-8 into wrong characters. The null ends the list.
    static const char* fallbackCharsets[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallbackCharsets);
  });
}

Mailbox firstMailbox(std::string_view addressText) {
  ensureGmime();
  const std::string text(addressText);
  GObjectPtr<InternetAddressList> list(internet_address_list_parse(options(), text.c_str()));
  if (!list) return {};
  // Groups are searched in place: "Team: joe@x, ann@x;" gives joe@x, and an empty group such as
  // "undisclosed-recipients:;" is passed over for the next address.
  for (int i = 0; i < internet_address_list_length(list.get()); ++i) {
    InternetAddress* address = internet_address_list_get_address(list.get(), i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) return mailboxOf(address, text);
    InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
    for (int j = 0; members && j < internet_address_list_length(members); ++j) {
      InternetAddress* member = internet_address_list_get_address(members, j);
      if (INTERNET_ADDRESS_IS_MAILBOX(member)) return mailboxOf(member, text);
    }
  }
  return {};
}

std::string bareAddress(std::string_view addressText) { return firstMailbox(addressText).address; }

// Sets only the fields read from headers; size, uidl, number and the bodies keep what the caller
// put there.
void readHeaderFields(std::string_view text, MailMessage& message) {
  ensureGmime();
  const RawFields raw = scanHeaderBlock(text);
  message.from = headerFieldText(raw.from);
  // Parsed from the raw text, not the decoded one: "=?utf-8?q?Doe=2C_Joe?= <joe@x>" decodes to
  // "Doe, Joe <joe@x>", where the bare comma would split the mailbox in two.
  const Mailbox mailbox = firstMailbox(raw.from);
  message.sender = mailbox.address.empty() ? message.from : mailbox.address;
  message.senderName = mailbox.address.empty() ? std::string() : mailbox.name;
  message.subject = headerFieldText(raw.subject);
  message.to = headerFieldText(raw.to);
  message.date = raw.hasDate ? headerDate(raw.date) : std::nullopt;
  // Only the ends are trimmed; folds inside the value stay.
  message.authResults = ascii::trimWhitespace(raw.authResults);
  std::string buffer;
  message.messageId = unfoldedValue(raw.messageId, buffer);
  message.headerHash = identityHash(raw);
}

std::string headerFromText(std::string_view text) {
  ensureGmime();
  // Scans the header block like readHeaderFields but skips the address parsing, the date and the
  // hash.
  return headerFieldText(scanHeaderBlock(text).from);
}

MailMessage parseMessageText(const std::string& text) {
  ensureGmime();
  MailMessage message;
  readHeaderFields(text, message);
  readBodies(text, message);
  message.wholeText = text;
  // Clamped to what the field can hold: a text of 3,000,000,000 bytes is given as 2,147,483,647
  // instead of wrapping to a negative size.
  message.size = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  return message;
}

}  // namespace grelvane
