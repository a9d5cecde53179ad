#include <ctime>
#include <functional>
#include <random>

#include "base/ascii_text.h"
#include "fuzz_support.h"
#include "mail/header_text.h"
#include "mail/mail_client.h"
#include "mail/message_date.h"
#include "mail/message_parser.h"
#include "support/encoded_words.h"

// A whole message as a stranger sends it: the message object of the view and the header fields of the listing,
// which reads only the header block that TOP n 0 returns.
namespace grelvane {
namespace {

using testing::base64Of;
using testing::qEncodedOf;

// What TOP n 0 returns: the header block with the empty line that ends it.
std::string_view headerBlock(std::string_view text) {
  const std::size_t end = ascii::headerBlockEnd(text);
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// Local time 14 hours ahead of UTC: the last hours of year 9999 are shown in year 10000.
bool showDatesFarEastOfUtc() {
  setenv("TZ", "UTC-14", 1);
  tzset();
  return true;
}

void requireUtf8Texts(const MailMessage& message) {
  using fuzz::isValidUtf8;
  fuzz::require(isValidUtf8(message.from) && isValidUtf8(message.sender) && isValidUtf8(message.subject),
                "header fields are valid UTF-8");
  fuzz::require(isValidUtf8(message.htmlBody) && isValidUtf8(message.textBody) && isValidUtf8(message.fallbackText),
                "bodies are valid UTF-8");
}

void requireDateText(const MailMessage& message) {
  const std::string text = formatMessageDate(message.date);
  fuzz::require(message.date || text.empty(), "no date text without a date");
  fuzz::require(text.empty() || text.size() == std::string_view("mm-dd-yyyy hh:mmAM").size(),
                "a date text has the fixed width");
}

// The text as adjacent encoded words, cut wherever the seed says (inside a character too): B words with and
// without their padding, Q words, UTF-8 under several labels, blanks between some of them.
std::string asEncodedWords(std::string_view text, unsigned seed) {
  static const char* const labels[] = {"utf-8", "UTF-8", "utf8", "unicode-1-1-utf-8"};
  std::minstd_rand random(seed);
  std::string header;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view piece = text.substr(at, 1 + random() % 12);
    if (at > 0 && random() % 2) header += random() % 2 ? " " : "\t";
    at += piece.size();
    const unsigned form = random() % 3;
    header += std::string("=?") + labels[random() % std::size(labels)] + (form == 2 ? "?Q?" : "?B?") +
              (form == 2 ? qEncodedOf(piece) : base64Of(piece, form == 0)) + "?=";
  }
  return header;
}

// Decoding loses no text of a well-formed word: the decoded subject, written again as encoded words, decodes to
// itself; and any bytes at all decode to UTF-8 without a NUL.
void requireLosslessDecoding(const std::string& text, const MailMessage& message) {
  const unsigned seed = static_cast<unsigned>(std::hash<std::string>{}(text));
  fuzz::require(decodedHeaderText(asEncodedWords(message.subject, seed)) == message.subject,
                "encoded words decode to their text");
  const std::string anything = decodedHeaderText(text);
  fuzz::require(fuzz::isValidUtf8(anything), "any header text decodes to UTF-8 without a NUL");
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  static const bool farEastOfUtc = showDatesFarEastOfUtc();
  (void)farEastOfUtc;
  const std::string text(fuzz::inputText(data, size));
  const MailMessage message = *MailClient::parseStoredText(text);
  fuzz::require(message.wholeText == text, "the whole text is kept as it came");
  requireUtf8Texts(message);
  requireDateText(message);
  requireLosslessDecoding(text, message);

  MailMessage listed;
  readHeaderFields(headerBlock(text), listed);
  fuzz::require(listed.from == message.from && listed.sender == message.sender && listed.subject == message.subject &&
                    listed.date == message.date,
                "the listing reads the header fields as the message view does");
  return 0;
}
