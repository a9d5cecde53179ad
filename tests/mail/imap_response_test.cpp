#include <gtest/gtest.h>

#include "mail/imap_response.h"

// The IMAP response reader on server texts, and the arguments and sets that commands are built from.
namespace grelvane::imap {
namespace {

std::optional<Response> readOne(const std::string& text, const BodySink* body = nullptr) {
  TextSource source(text);
  ResponseReader reader(source);
  return reader.read(body);
}

TEST(ImapResponse, ReadsTheResponsesAClientMeets) {
  auto greeting = readOne("* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] Dovecot ready.\r\n");
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->kind, Response::Untagged);
  EXPECT_EQ(greeting->status.status, Status::Ok);
  EXPECT_EQ(greeting->status.code, "CAPABILITY");
  EXPECT_EQ(greeting->status.codeArguments, "IMAP4rev1 STARTTLS AUTH=PLAIN");
  EXPECT_EQ(greeting->status.text, "Dovecot ready.");

  auto capabilities = readOne("* CAPABILITY IMAP4rev1 move UIDPLUS\r\n");
  ASSERT_TRUE(capabilities);
  EXPECT_EQ(capabilities->words, (std::vector<std::string>{"IMAP4REV1", "MOVE", "UIDPLUS"}));

  auto tagged = readOne("G7 NO [TRYCREATE] Mailbox doesn't exist: Junk\r\n");
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->kind, Response::Tagged);
  EXPECT_EQ(tagged->tag, "G7");
  EXPECT_EQ(tagged->status.status, Status::No);
  EXPECT_EQ(tagged->status.code, "TRYCREATE");

  auto search = readOne("* SEARCH 3 17 4294967295\r\n");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->numbers, (std::vector<uint32_t>{3, 17, 4294967295u}));

  auto exists = readOne("* 23 EXISTS\r\n");
  ASSERT_TRUE(exists);
  EXPECT_EQ(exists->name, "EXISTS");
  EXPECT_EQ(exists->number, 23u);

  auto go = readOne("+ eyJzdGF0dXMiOiI0MDAifQ==\r\n");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->kind, Response::Continuation);
  EXPECT_EQ(go->text, "eyJzdGF0dXMiOiI0MDAifQ==");

  auto flags = readOne("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Junk)\r\n");
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->name, "FLAGS");
}

TEST(ImapResponse, ReadsAFetchWithItsItemsInAnyOrderAndALiteralHeader) {
  const std::string header = "From: a@b.example\r\nSubject: (hi) \"there\"\r\n\r\n";
  auto fetch = readOne("* 2 FETCH (RFC822.SIZE 1234 FLAGS (\\Seen) BODY[HEADER] {" + std::to_string(header.size()) +
                       "}\r\n" + header + " INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" UID 17)\r\n");
  ASSERT_TRUE(fetch);
  EXPECT_EQ(fetch->name, "FETCH");
  EXPECT_EQ(fetch->fetch.sequence, 2u);
  EXPECT_EQ(fetch->fetch.uid, 17u);
  EXPECT_EQ(fetch->fetch.size, 1234u);
  EXPECT_EQ(fetch->fetch.header, header);
  EXPECT_EQ(fetch->fetch.flags, std::vector<std::string>{"\\Seen"});
}

TEST(ImapResponse, StreamsABodyLiteralLineByLineWhereItsSinkSays) {
  const std::string body = "From: a@b.example\r\n\r\nline one\r\nno line end";
  std::vector<std::string> pieces;
  uint32_t uidAtTheStart = 0;
  BodySink sink{[&](const FetchData& sofar, uint64_t size) -> BodyTake {
                  uidAtTheStart = sofar.uid.value_or(0);
                  EXPECT_EQ(size, body.size());
                  return [&pieces](std::string_view piece) { pieces.emplace_back(piece); };
                }};
  auto fetch = readOne("* 1 FETCH (UID 5 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n", &sink);
  ASSERT_TRUE(fetch);
  EXPECT_TRUE(fetch->fetch.body);
  EXPECT_EQ(pieces, (std::vector<std::string>{"From: a@b.example\r\n", "\r\n", "line one\r\n", "no line end"}));
  EXPECT_EQ(uidAtTheStart, 5u);

  BodySink refusing{[](const FetchData&, uint64_t) { return BodyTake(); }};
  const std::string text = "* 1 FETCH (UID 5 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
  TextSource source(text);
  ResponseReader reader(source);
  EXPECT_FALSE(reader.read(&refusing));
  EXPECT_TRUE(reader.broken());
}

// Whatever breaks the grammar ends the reading: nothing after it could be told from data.
TEST(ImapResponse, RefusesWhatBreaksTheGrammar) {
  const char* broken[] = {
      "",                                          // nothing
      "* OK half a line",                          // no line end
      "HELLO\r\n",                                 // a tag with no status
      "G1 MAYBE done\r\n",                         // no tagged status word
      "G+ OK done\r\n",                            // "+" in a tag
      "* SEARCH 1 x\r\n",                          // a search number that is none
      "* SEARCH 0\r\n",                            // UIDs start at 1
      "* SEARCH 4294967296\r\n",                   // beyond 32 bits
      "* 1 FETCH (UID 5\r\n",                      // an open list
      "* 1 FETCH (UID 0)\r\n",                     // no UID
      "* 1 FETCH (UID 5) trailing\r\n",            // data after the end
      "* 1 FETCH (BODY[HEADER] \"unterminated)\r\n",
      "* 1 FETCH (BODY[HEADER] \"bad \\x escape\")\r\n",
      "* 1 FETCH (BODY[HEADER] {5}\r\nabc",        // a literal cut short
      "* 1 FETCH (BODY[HEADER] {5} more\r\nabcde)\r\n",  // a literal marker not at the line end
      "* 1 FETCH (BODY[HEADER] {99999999999}\r\n", // beyond the held limit
      "* 1 FETCH (UID 5 BODY[] {3}\r\nabc)\r\n",   // a body with nowhere to go
      "* OK [UIDVALIDITY 3 no end\r\n",            // an open response code
      "* LIST ((((((((((((((((((((((((((((((((((((x)))))))))))))))))))))))))))))))))))) \"/\" INBOX\r\n",
  };
  for (const char* text : broken) EXPECT_FALSE(readOne(text)) << text;
}

TEST(ImapResponse, QuotesArgumentsItCanAndSendsTheRestAsLiterals) {
  EXPECT_EQ(commandWithArguments("LOGIN", {"alice", "p\"w\\d"}),
            (std::vector<std::string>{"LOGIN \"alice\" \"p\\\"w\\\\d\""}));
  // 8-bit text and line ends go in literals, each sent after the server's go-ahead.
  EXPECT_EQ(commandWithArguments("LOGIN", {"j\xc3\xb6rg", "a\r\nb", "x"}),
            (std::vector<std::string>{"LOGIN {5}", "j\xc3\xb6rg {4}", "a\r\nb \"x\""}));
  EXPECT_FALSE(commandWithArguments("LOGIN", {std::string("a\0b", 3)}));
}

TEST(ImapResponse, NamesMailboxesInModifiedUtf7AndWritesUidSetsAsRanges) {
  EXPECT_EQ(mailboxName("INBOX"), "INBOX");
  EXPECT_EQ(mailboxName("Tom & Jerry"), "Tom &- Jerry");
  EXPECT_EQ(mailboxName("Entw\xc3\xbc" "rfe"), "Entw&APw-rfe");
  EXPECT_EQ(mailboxName("\xe5\x8f\xb0\xe5\x8c\x97"), "&U,BTFw-");  // a "," in place of "/"
  EXPECT_EQ(uidSet({7, 1, 2, 3, 4, 9, 10, 3}), "1:4,7,9:10");
  EXPECT_EQ(uidSet({5}), "5");
}

}  // namespace
}  // namespace grelvane::imap
