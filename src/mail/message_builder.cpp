/*
 * Builds a multipart/mixed message around an existing one with GMime and returns it as text.
 * messageWithAttachedMessage() creates the outer message, lets setHeaders() fill its headers,
 * hangs the part from attachedMessagePart() into the multipart and writes the finished tree out.
 * ensureGmime() has to run before the first GMime object is made.
 */
#include "mail/message_builder.h"

#include <gmime/gmime.h>

#include "mail/gobject_ptr.h"
#include "mail/message_parser.h"
#include "mail/protocol_text.h"

namespace grelvane {
namespace {

void setHeaders(GMimeMessage* message, const std::string& address, const std::string& subject) {
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, nullptr, address.c_str());
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, nullptr, address.c_str());
  g_mime_message_set_subject(message, subject.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message, now);
  g_date_time_unref(now);
  const std::size_t at = address.rfind('@');
  const std::string domain = at == std::string::npos ? "localhost" : address.substr(at + 1);
  char* id = g_mime_utils_generate_message_id(domain.c_str());
  g_mime_message_set_message_id(message, id);
  g_free(id);
}

// The whole message as it is: a message/rfc822 part may only be 7bit, 8bit or binary, never re-encoded.
GObjectPtr<GMimePart> attachedMessagePart(const std::string& text) {
  GObjectPtr<GMimePart> part(g_mime_part_new_with_type("message", "rfc822"));
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  // DEFAULT declares the bytes of the stream as not transfer-encoded, so GMime decodes nothing
  // when it reads them.
  GObjectPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), content.get());
  g_mime_part_set_content_encoding(part.get(),
                                   hasEightBitBytes(text) ? GMIME_CONTENT_ENCODING_8BIT : GMIME_CONTENT_ENCODING_7BIT);
  return part;
}

}  // namespace

std::string messageWithAttachedMessage(const std::string& address, const std::string& subject,
                                       const std::string& attachedText) {
  ensureGmime();
  GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  setHeaders(message.get(), address, subject);
  GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
  const auto part = attachedMessagePart(attachedText);
  // The multipart takes a reference of its own, so `part` may release its one at the end of the
  // function.
  g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  // GMime allocates this string; it is copied into `result` before g_free() releases it.
  char* text = g_mime_object_to_string(GMIME_OBJECT(message.get()), nullptr);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

}  // namespace grelvane
