#include <gtest/gtest.h>

#include "mail/mail_client.h"
#include "support/script_server.h"

// The IMAP side of MailClient against scripted servers that misbehave: whatever goes wrong while a message comes
// in, nothing is taken out of the folder.
namespace grelvane {
namespace {

using FakeServer = testing::ScriptServer;

const std::string kHeader = "From: s@junk.example\r\nSubject: offer\r\n\r\n";
const std::string kBody = kHeader + "Buy now.\r\n";

std::string literal(const std::string& text) { return "{" + std::to_string(text.size()) + "}\r\n" + text; }

// A server of two messages, UIDs 4 and 9 under UIDVALIDITY 7, that answers the bodies of both with that of UID 4
// and then `body9`.
struct ImapScript {
  std::string greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n";
  std::string body4 = "* 1 FETCH (UID 4 BODY[] " + literal(kBody) + ")\r\n";
  std::string body9 = "* 2 FETCH (UID 9 BODY[] " + literal(kBody) + ")\r\n";

  // False when the script ends the session.
  bool answer(FakeServer::Peer& peer, const std::string& line) const {
    const std::string tag = line.substr(0, line.find(' '));
    const std::string command = line.substr(tag.size() + 1);
    const auto ok = [&](const std::string& before = {}) { peer.send(before + tag + " OK done\r\n"); };
    if (command == "CAPABILITY") ok("* CAPABILITY IMAP4rev1 UIDPLUS MOVE\r\n");
    else if (command.rfind("LOGIN", 0) == 0) ok();
    else if (command.rfind("SELECT", 0) == 0) ok("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n");
    else if (command == "UID SEARCH UNDELETED") ok("* SEARCH 9 4\r\n");
    else if (command.find("BODY.PEEK[HEADER]") != std::string::npos)
      ok("* 1 FETCH (UID 4 RFC822.SIZE " + std::to_string(kBody.size()) + " BODY[HEADER] " + literal(kHeader) +
         ")\r\n* 2 FETCH (BODY[HEADER] " + literal(kHeader) + " RFC822.SIZE " + std::to_string(kBody.size()) +
         " UID 9)\r\n");
    else if (command == "UID FETCH 4,9 (UID BODY.PEEK[])") {
      peer.send(body4 + body9);
      if (body9.find(")\r\n") == std::string::npos) return false;  // the line drops
      ok();
    } else if (command == "LOGOUT") {
      ok("* BYE bye\r\n");
      return false;
    } else ok();
    return true;
  }

  FakeServer::Script script() const {
    return [copy = *this](FakeServer::Peer& peer) {
      peer.send(copy.greeting);
      while (auto line = peer.readLine()) {
        // A literal comes after the go-ahead; here it never holds a line end.
        while (line->ends_with("}")) {
          peer.send("+ go ahead\r\n");
          const auto rest = peer.readLine();
          if (!rest) return;
          *line += " " + *rest;
        }
        if (!copy.answer(peer, *line)) return;
      }
    };
  }
};

std::unique_ptr<MailClient> imapClient(const FakeServer& server) {
  auto mail = testing::popClientOf(server);
  mail->imap = true;
  mail->imapServer = server.address();
  mail->popAccount = "j\xc3\xb6rg";
  return mail;
}

bool sentLineEndingWith(FakeServer& server, const std::string& end) {
  const auto lines = server.received();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(end); });
}

bool anyRemoval(FakeServer& server) {
  for (const std::string& line : server.received())
    if (line.find(" UID MOVE ") != std::string::npos || line.find(" UID STORE ") != std::string::npos ||
        line.find("EXPUNGE") != std::string::npos)
      return true;
  return false;
}

// Reads both messages as a run does, marking each that came whole, and ends the session.
std::pair<Transfer, PopEnding> runOver(MailClient& mail) {
  EXPECT_TRUE(mail.popLogon());
  const auto listing = mail.listMessages(1);
  EXPECT_TRUE(listing && listing->size() == 2);
  if (!listing || listing->size() != 2) return {Transfer::Broken, {}};
  EXPECT_EQ((*listing)[0].uidl, "7-4");
  EXPECT_EQ((*listing)[1].uidl, "7-9");
  mail.planFetches({1, 2});
  Transfer last = Transfer::Done;
  for (int number : {1, 2}) {
    std::string text;
    last = mail.fetchNext([&text](std::string_view piece) { text.append(piece); }).end;
    if (last != Transfer::Done) break;
    EXPECT_EQ(text, kBody);
    mail.markForDeletion(number);
  }
  return {last, mail.popQuit()};
}

TEST(ImapAgainstAFake, ReadsAFriendlyServerAndRemovesJustTheMarkedUids) {
  FakeServer server(ImapScript().script());
  auto mail = imapClient(server);
  const auto [last, ending] = runOver(*mail);
  EXPECT_EQ(last, Transfer::Done);
  EXPECT_TRUE(ending.quitAccepted);
  EXPECT_EQ(ending.refusedDeletions, 0);
  mail.reset();
  const auto sent = server.received();
  // The 8-bit account went as a literal after the go-ahead; the removal names exactly the two UIDs.
  EXPECT_TRUE(sentLineEndingWith(server, " LOGIN {5}"));
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "j\xc3\xb6rg \"secret\"") != sent.end());
  EXPECT_TRUE(sentLineEndingWith(server, " UID STORE 4,9 +FLAGS.SILENT (\\Deleted)"));
  EXPECT_TRUE(sentLineEndingWith(server, " UID EXPUNGE 4,9"));
}

// A message that does not come whole, or comes with what the session cannot trust, ends the session without a
// removal: the run keeps its copy uncommitted and the server keeps the message.
TEST(ImapAgainstAFake, AMessageThatDoesNotComeWholeEndsTheSessionWithoutRemovingAnything) {
  const std::string cut = kBody.substr(0, kBody.size() / 2);
  struct Case {
    const char* fault;
    std::string body9;
    Transfer end;
  } cases[] = {
      {"line dropped in the literal", "* 2 FETCH (UID 9 BODY[] {" + std::to_string(kBody.size()) + "}\r\n" + cut,
       Transfer::Broken},
      {"line dropped after the literal", "* 2 FETCH (UID 9 BODY[] " + literal(kBody), Transfer::Broken},
      {"longer than its size allows", "* 2 FETCH (UID 9 BODY[] " + literal(std::string(200000, 'x')) + ")\r\n",
       Transfer::TooLong},
      {"the body of another message", "* 1 FETCH (UID 4 BODY[] " + literal(kBody) + ")\r\n", Transfer::Broken},
      {"a new UIDVALIDITY", "* OK [UIDVALIDITY 8] changed\r\n* 2 FETCH (UID 9 BODY[] " + literal(kBody) + ")\r\n",
       Transfer::Broken},
      {"garbage", "HELLO\r\n", Transfer::Broken},
      {"a second body", "* 2 FETCH (UID 9 BODY[] " + literal(kBody) + ")\r\n* 2 FETCH (UID 9 BODY[] " +
                            literal(kBody) + ")\r\n", Transfer::Done},  // the first was whole
  };
  for (const Case& c : cases) {
    ImapScript script;
    script.body9 = c.body9;
    FakeServer server(script.script());
    auto mail = imapClient(server);
    const auto [last, ending] = runOver(*mail);
    EXPECT_EQ(last, c.end) << c.fault;
    EXPECT_FALSE(ending.quitAccepted) << c.fault;
    mail.reset();
    EXPECT_FALSE(anyRemoval(server)) << c.fault;
  }
}

// A message that vanished leaves no body in the answer: the next one, which came ahead of its turn, is handed out
// in its own; so is one whose UID the server names after its body.
TEST(ImapAgainstAFake, BodiesAreHandedToTheirOwnMessagesWhateverTheServerLeftOutOrNamedLate) {
  struct Case {
    const char* what;
    std::string body4, body9;
    Transfer first;
  } cases[] = {
      {"the first message vanished", "", ImapScript().body9, Transfer::Refused},
      {"UIDs after the bodies", "* 1 FETCH (BODY[] " + literal(kBody) + " UID 4)\r\n",
       "* 2 FETCH (BODY[] " + literal(kBody) + " UID 9)\r\n", Transfer::Done},
  };
  for (const Case& c : cases) {
    ImapScript script;
    script.body4 = c.body4;
    script.body9 = c.body9;
    FakeServer server(script.script());
    auto mail = imapClient(server);
    ASSERT_TRUE(mail->popLogon() && mail->listMessages(1)) << c.what;
    mail->planFetches({1, 2});
    std::string first, second;
    EXPECT_EQ(mail->fetchNext([&](std::string_view piece) { first.append(piece); }).end, c.first) << c.what;
    EXPECT_EQ(mail->fetchNext([&](std::string_view piece) { second.append(piece); }).end, Transfer::Done) << c.what;
    EXPECT_EQ(first, c.first == Transfer::Done ? kBody : "") << c.what;
    EXPECT_EQ(second, kBody) << c.what;
    EXPECT_TRUE(mail->popQuit().quitAccepted) << c.what;
  }
}

TEST(ImapAgainstAFake, AGreetingThatSkipsTheLogOnIsTakenOnlyWhereAPasswordCouldGoToo) {
  for (const bool plainTextAllowed : {false, true}) {
    ImapScript script;
    script.greeting = "* PREAUTH [CAPABILITY IMAP4rev1] logged in as you\r\n";
    FakeServer server(script.script());
    auto mail = imapClient(server);
    mail->allowPlainText = plainTextAllowed;
    std::vector<std::string> notices;
    mail->logNotice = [&notices](const std::string& line) { notices.push_back(line); };
    EXPECT_EQ(mail->popLogon(), plainTextAllowed);
    mail.reset();
    EXPECT_FALSE(sentLineEndingWith(server, "\"secret\""));
    if (!plainTextAllowed) {
      EXPECT_EQ(notices, std::vector<std::string>{"**Cannot log onto IMAP server " + server.address() +
                                                  ": the server greeted as logged on already over a line without TLS"});
    }
  }
}

}  // namespace
}  // namespace grelvane
