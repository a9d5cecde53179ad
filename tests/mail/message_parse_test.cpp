/*
 * Feeds literal texts to the mail client's parsing functions and compares the results with
 * expected values written out by hand. Whole messages go through parsed(), which gives a
 * MailMessage whose header fields, bodies and fallback text are then checked. The header cases
 * also run through readHeaderFields, so both ways of reading a header must agree. The other tests
 * call the address, SMTP data and server setting functions directly, each with a table of inputs
 * and results. No test keeps state for another, so cases can be added or reordered freely.
 */
#include <gtest/gtest.h>

#include "mail/mail_client.h"
#include "mail/mail_connection.h"
#include "mail/message_parser.h"
#include "mail/smtp_session.h"

// Message objects from texts, and the small text rules of the mail client. No server needed.
namespace grelvane {
namespace {

// The result is dereferenced without a check, so this is only for texts that parseStoredText turns
// into a message. The malformed cases below rely on that even for an empty text.
MailMessage parsed(const std::string& text) { return *MailClient::parseStoredText(text); }

// One message text with the values expected from it. The date is in seconds since 1970 UTC, and
// nullopt stands for a date that is missing or cannot be read.
struct HeaderCase {
  const char* name;
  std::string text;
  std::string from, sender, subject;
  std::optional<int64_t> date;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

// Returns the text up to and including its first empty line. A text with CR LF throughout holds no
// "\n\n", so it falls through to the second search. The text must have an empty line in one of the
// two forms: without one, npos + 4 would wrap round to 3 and cut the text there.
std::string headerBlock(const std::string& text) {
  const std::size_t end = text.find("\n\n") != std::string::npos ? text.find("\n\n") + 2 : text.find("\r\n\r\n") + 4;
  return text.substr(0, end);
}

class HeaderFields : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFields, AreDecodedToUtf8) {
  const HeaderCase& c = GetParam();
  const MailMessage message = parsed(c.text);
  EXPECT_EQ(message.from, c.from);
  EXPECT_EQ(message.sender, c.sender);
  EXPECT_EQ(message.subject, c.subject);
  EXPECT_EQ(message.date, c.date);

  // The listing reads the same fields from the header block alone.
  MailMessage listed;
  // This path starts from an empty MailMessage and sees no body. The sender is not compared here,
  // only from, subject and date.
  readHeaderFields(headerBlock(c.text), listed);
  EXPECT_EQ(listed.from, c.from);
  EXPECT_EQ(listed.subject, c.subject);
  EXPECT_EQ(listed.date, c.date);
}

// Dates are converted to UTC: 21:05 at -0500 is 02:05 the next day, 1075601100, which is 18000
// seconds after the 21:05 GMT case. White space between two encoded words is dropped, so the
// single space in "Jürgen Müller" comes from inside the first word. Raw bytes are taken as UTF-8
// if valid, otherwise as Windows-1252, where \x80 is the euro sign. The sender is the first
// address found, or the whole text when there is none. The literal is split before "e" because a
// hex escape would swallow that letter.
INSTANTIATE_TEST_SUITE_P(
    Messages, HeaderFields,
    ::testing::Values(
        HeaderCase{"Plain", "From: Joe Doe <joe@example.com>\nSubject: Hello\nDate: Sat, 31 Jan 2004 21:05:00 -0500\n\nx\n",
                   "Joe Doe <joe@example.com>", "joe@example.com", "Hello", 1075601100},
        HeaderCase{"EncodedWords",
                   "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <jm@example.com>\r\n"
                   "Subject: =?UTF-8?B?R3LDvMOfZQ==?= =?iso-8859-1?q?_und_Gr=FC=DFe?=\r\n\r\nx\r\n",
                   "Jörg Müller <jm@example.com>", "jm@example.com", "Grüße und Grüße", std::nullopt},
        HeaderCase{"AdjacentPaddedWords",
                   "From: =?UTF-8?B?SsO8cmdlbiA=?=\r\n =?UTF-8?B?TcO8bGxlcg==?= <jm@example.com>\r\n"
                   "Subject: =?utf-8?B?VMOkZ2xpY2hlIA==?= =?utf-8?B?UHLDvGZ1bmc=?=\r\n\r\nx\r\n",
                   "Jürgen Müller <jm@example.com>", "jm@example.com", "Tägliche Prüfung", std::nullopt},
        HeaderCase{"EightBitWindows1252", "From: Jos\xe9 <jose@example.com>\nSubject: caf\xe9 \x80 10\n\nx\n",
                   "José <jose@example.com>", "jose@example.com", "café € 10", std::nullopt},
        HeaderCase{"EightBitUtf8", "From: Jos\xc3\xa9 <jose@example.com>\nSubject: Gr\xc3\xbc\xc3\x9f" "e\n\nx\n",
                   "José <jose@example.com>", "jose@example.com", "Grüße", std::nullopt},
        HeaderCase{"FoldedAndOtherLetterCase",
                   "SUBJECT: one\n two\nfrom: \"Doe, Joe\"\n <joe@example.com>\nDATE: 31 Jan 2004 21:05 GMT\n\nx\n",
                   "\"Doe, Joe\" <joe@example.com>", "joe@example.com", "one two", 1075583100},
        HeaderCase{"FirstOccurrenceAndHeaderBlockOnly",
                   "Subject: first\nSubject: second\n\nFrom: body@example.com\n", "", "", "first", std::nullopt},
        HeaderCase{"NoAddressAndUnreadableDate", "From: Undisclosed sender\nDate: the day before yesterday\n\nx\n",
                   "Undisclosed sender", "Undisclosed sender", "", std::nullopt},
        HeaderCase{"GroupAddress", "From: Friends: ann@example.com, bob@example.com;\n\nx\n",
                   "Friends: ann@example.com, bob@example.com;", "ann@example.com", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Each part is first transfer-decoded, then converted from its own charset: =FC is ü in
// ISO-8859-1, and a "=" at the end of a line joins it to the next without a break. The HTML part
// is base64 of text that is already UTF-8.
TEST(MessageBodies, AlternativePartsAreTransferDecodedAndConvertedToUtf8) {
  const MailMessage message = parsed(
      "From: a@example.com\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"\n\n"
      "--b1\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
      "Gr=FC=DFe=\n aus K=F6ln\n"
      "--b1\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
      "PHA+R3LDvMOfZTwvcD4=\n--b1--\n");
  EXPECT_TRUE(message.hasTextBody);
  EXPECT_EQ(message.textBody, "Grüße aus Köln");  // the line end before a boundary belongs to the boundary
  EXPECT_TRUE(message.hasHtmlBody);
  EXPECT_EQ(message.htmlBody, "<p>Grüße</p>");
  // With a plain text body present, the fallback text is that same body.
  EXPECT_EQ(message.fallbackText, message.textBody);
}

// The three parts are kept out of the bodies for different reasons: the first is not text, the
// second is marked as an attachment, and the HTML sits inside an attached message. The fallback
// text then comes from the first part, decoded from base64 to "hello" although its type is binary.
TEST(MessageBodies, AttachmentsAndAttachedMessagesAreNotBodies) {
  const MailMessage message = parsed(
      "Content-Type: multipart/mixed; boundary=z\n\n"
      "--z\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n"
      "--z\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nattached\n"
      "--z\nContent-Type: message/rfc822\n\nSubject: inner\nContent-Type: text/html\n\n<p>inner</p>\n--z--\n");
  EXPECT_FALSE(message.hasTextBody);
  EXPECT_FALSE(message.hasHtmlBody);
  EXPECT_EQ(message.fallbackText, "hello");
}

// A broken text and the body that must still be readable from it. These cases check only the
// fallback text, not the plain and HTML bodies.
struct MalformedCase {
  const char* name;
  std::string text;
  std::string fallbackText;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedMessages : public ::testing::TestWithParam<MalformedCase> {};

// Spam is full of broken MIME: every text still gives a message, and its body stays readable.
TEST_P(MalformedMessages, StillGiveAReadableBody) {
  const MalformedCase& c = GetParam();
  const MailMessage message = parsed(c.text);
  // The text is kept byte for byte, and the size counts those bytes, not decoded characters or
  // converted line ends.
  EXPECT_EQ(message.wholeText, c.text);
  EXPECT_EQ(message.size, static_cast<int32_t>(c.text.size()));
  EXPECT_EQ(message.fallbackText, c.fallbackText);
}

// A text without headers is all body, and a multipart without a boundary is shown raw. The
// unterminated part runs to the end of the text and keeps its last line end, as no boundary
// follows to claim it. An unknown charset, or UTF-8 declared for bytes that are not UTF-8, falls
// back to what the bytes themselves allow: valid UTF-8 first, otherwise Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Messages, MalformedMessages,
    ::testing::Values(
        MalformedCase{"NoHeaders", "just some text\nand more\n", "just some text\nand more\n"},
        MalformedCase{"Empty", "", ""},
        MalformedCase{"MultipartWithoutBoundary",
                      "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nhello\n--x--\n",
                      "--x\nContent-Type: text/plain\n\nhello\n--x--\n"},
        MalformedCase{"UnterminatedMultipart",
                      "Content-Type: multipart/alternative; boundary=b1\n\n--b1\nContent-Type: text/plain\n\nhi\n",
                      "hi\n"},
        MalformedCase{"UnknownCharset", "Content-Type: text/plain; charset=x-nonsense\n\nGr\xc3\xbc\xc3\x9f\n",
                      "Grüß\n"},
        MalformedCase{"Windows1252WithoutCharset", "Subject: x\n\nna\xefve \x80\n", "naïve €\n"},
        MalformedCase{"InvalidUtf8DeclaredUtf8", "Content-Type: text/plain; charset=utf-8\n\nna\xefve\n",
                      "naïve\n"}),
    [](const auto& info) { return info.param.name; });

// Bytes that look like UTF-8 but encode no character (above U+10FFFF, 5- and 6-byte forms) pass through iconv's
// UTF-8 reading: every text of the message object must still be valid UTF-8, read as Windows-1252 instead.
TEST(MessageTexts, BytesBeyondUnicodeAreReadAsWindows1252) {
  // F4 90 80 80 would be U+110000, one past the last code point. In Windows-1252, F4 is ô, 80 is
  // the euro sign, and 90 has no character, so it becomes "?".
  const std::string beyond = "\xf4\x90\x80\x80", asWindows1252 = "ô?€€";
  const std::string fiveBytes = "\xf8\x88\x80\x80\x80";
  // The pointer to member names the field that each case checks, so one loop covers header fields
  // and bodies alike.
  struct Case {
    const char* name;
    std::string text;
    std::string MailMessage::*field;
    std::string expected;
  } cases[] = {
      {"EightBitFrom", "From: x" + beyond + " <a@b.c>\n\nx\n", &MailMessage::from, "x" + asWindows1252 + " <a@b.c>"},
      {"EightBitSender", "From: \"a" + beyond + "\"@b.c\n\nx\n", &MailMessage::sender, "\"a" + asWindows1252 + "\"@b.c"},
      {"EightBitSubject", "Subject: s" + fiveBytes + "\n\nx\n", &MailMessage::subject, "søˆ€€€"},
      {"BodyWithoutCharset", "Subject: x\n\nb" + beyond + "\n", &MailMessage::fallbackText,
       "b" + asWindows1252 + "\n"},
      {"BodyDeclaredUtf8", "Content-Type: text/plain; charset=utf-8\n\nb" + beyond + "\n", &MailMessage::textBody,
       "b" + asWindows1252 + "\n"},
      {"HtmlBodyDeclaredUtf8Alias", "Content-Type: text/html; charset=utf8\n\n<p>" + fiveBytes + "\n",
       &MailMessage::htmlBody, "<p>øˆ€€€\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).*c.field, c.expected) << c.name;
}

TEST(MailAddresses, BareAddressOfTheFirstMailbox) {
  // Comments, display names and encoded words are left out, and only the first address of a list
  // counts. An empty text or empty angle brackets give an empty address, not an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Joe <joe@x.org>", "joe@x.org"},
      {"joe@x.org (Joe)", "joe@x.org"},
      {"=?utf-8?q?J=C3=B6e?= <joe@x.org>", "joe@x.org"},
      {"=?UTF-8?B?SsO8cmdlbiA=?= =?UTF-8?B?TcO8bGxlcg==?= <jm@x.org>", "jm@x.org"},
      {"ann@x.org, bob@x.org", "ann@x.org"},
      {"", ""},
      {"<>", ""},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(bareAddress(text), address) << text;
}

// A domain is neither converted to or from its xn-- form nor changed in letter case, so a name
// such as "Apple" stands beside the domain exactly as the message has it. The name loses its
// quotes, and the comma inside them does not end the mailbox. An empty group gives neither name
// nor address.
TEST(MailAddresses, TheFirstMailboxKeepsItsDomainAsWrittenAndItsNameDecoded) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  } cases[] = {
      {"Apple <joe@xn--80ak6aa92e.com>", "Apple", "joe@xn--80ak6aa92e.com"},
      {"joe@XN--BCHER-KVA.example", "", "joe@XN--BCHER-KVA.example"},
      {"=?utf-8?q?J=C3=B6e?= <joe@аррӏе.com>", "Jöe", "joe@аррӏе.com"},
      {"\"Doe, Joe\" <joe@x.org>, ann@y.org", "Doe, Joe", "joe@x.org"},
      {"undisclosed-recipients:;", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Mailbox mailbox = firstMailbox(c.text);
    EXPECT_EQ(mailbox.name, c.name);
    EXPECT_EQ(mailbox.address, c.address);
  }
}

TEST(SmtpData, GetsCrLfLineEndsAndDotStuffing) {
  // A line holding only "." ends the data in SMTP, so each line that starts with a dot gets a
  // second one. LF, CR and CR LF each count as one line end: in "a\n\r.b" the LF ends "a", the CR
  // ends an empty line, and ".b" becomes "..b". A missing last line end is added, which turns an
  // empty text into one CR LF.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\n.b\nc", "a\r\n..b\r\nc\r\n"},
      {"x\r\n.\r\n..y\r\n", "x\r\n..\r\n...y\r\n"},
      {".first", "..first\r\n"},
      {"", "\r\n"},
      {"\r\n", "\r\n"},
      // A bare CR is a line end too, so a "." after it is stuffed and cannot end the data.
      {"a\r.\r\nRSET\r\n", "a\r\n..\r\nRSET\r\n"},
      {"a\r\rb\r", "a\r\n\r\nb\r\n"},
      {"a\n\r.b", "a\r\n\r\n..b\r\n"},
      {"\r.\r", "\r\n..\r\n"},
  };
  for (const auto& [text, data] : cases) EXPECT_EQ(smtpDataText(text), data) << text;
}

TEST(ServerSettings, AreHostOrHostAndPort) {
  struct Case {
    std::string setting;
    std::optional<std::pair<std::string, uint16_t>> address;
  };
  // Without a port the default passed below, 110, applies. An IPv6 address needs brackets to carry
  // a port; bare "::1" is all host. Surrounding spaces are trimmed, and ports must be numbers from
  // 1 to 65535. The texts with a NUL give their length explicitly, as a string built from the
  // literal alone would stop at the NUL.
  const std::vector<Case> cases = {
      {"mail.example.com", std::make_pair("mail.example.com", 110)},
      {" mail.example.com:995 ", std::make_pair("mail.example.com", 995)},
      {"127.0.0.1:2110", std::make_pair("127.0.0.1", 2110)},
      {"[::1]:995", std::make_pair("::1", 995)},
      {"::1", std::make_pair("::1", 110)},
      {"", std::nullopt},
      {"mail.example.com:pop", std::nullopt},
      {"mail.example.com:0", std::nullopt},
      {"mail.example.com:70000", std::nullopt},
      {"user@mail.example.com", std::nullopt},
      {"mail.example.com/path", std::nullopt},
      // Qt reads a host only up to a NUL; no control character may hide the rest of a setting.
      {std::string("::1\0mail.example.com", 20), std::nullopt},
      {std::string("127.0.0.1\0:25", 13), std::nullopt},
      {"mail.example.com\x01:110", std::nullopt},
      {"mail\t.example.com", std::nullopt},
      {"mail.example.com\x7f", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto address = parseServerAddress(c.setting, 110);
    // This must stop the test on a mismatch: the comparison below dereferences c.address and
    // relies on both sides having a value.
    ASSERT_EQ(address.has_value(), c.address.has_value()) << c.setting;
    if (address) {
      EXPECT_EQ(std::make_pair(address->host, address->port), *c.address) << c.setting;
    }
  }
}

}  // namespace
}  // namespace grelvane
