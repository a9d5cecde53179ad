/*
 * Drives the mail client against scripted POP3 and SMTP servers and checks three things: the
 * result of the call, the notices it logged and the lines that reached the server. A script
 * describes the server's side and runs in the fake's thread, while the test calls the client in
 * its own. What the two share, such as a counter or a received text, is written by the script and
 * read by the test. Many tests therefore release the client first, by reset or by the end of a
 * block, so that the session is over before the received lines are judged. A missing QUIT, PASS or
 * AUTH line is often the real proof, since a failed call alone does not show what was sent.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/settings.h"
#include "mail/mail_client.h"
#include "mail/mail_connection.h"
#include "support/pop3_script.h"
#include "support/script_server.h"

// Servers that misbehave on purpose: a scripted fake on loopback, run in a thread of its own while the client
// blocks. Each fault must give the failure result of the call, never a hang, a crash or a committed deletion.
namespace grelvane {
namespace {

using FakeServer = testing::ScriptServer;

// ---- POP3 ----

using testing::Fault;
using testing::Pop3Script;

std::unique_ptr<MailClient> popClient(FakeServer& server) { return testing::popClientOf(server); }

// The script without a fault works from log-on to fetch, so a failure in the tests below comes
// from the fault they set. Messages count from 1 in POP3 and from 0 in the vectors: uid-2 is
// messages[1].
TEST(Pop3AgainstAFake, ReadsEverythingAFriendlyServerSends) {
  FakeServer server(Pop3Script().script());
  auto mail = popClient(server);
  ASSERT_TRUE(mail->popLogon());
  const auto list = mail->listMessages();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].subject, "two");
  EXPECT_EQ(mail->fetchMessage("uid-2")->wholeText, Pop3Script().messages[1]);
}

// The subject must come out the same whether or not the server speaks UTF8, and the whole text
// must come back byte for byte. Only the UTF8 command itself depends on the offer.
TEST(Pop3AgainstAFake, AsksAServerThatSpeaksUtf8ForItBeforeTheLogon) {
  // The literal is split before "fung" because a hex escape takes every hex digit that follows:
  // written in one piece, the f would become part of \xbc.
  const std::string original =
      "From: J\xc3\xbcrgen <j@example.com>\r\nSubject: Pr\xc3\xbc" "fung heute\r\n\r\nbody\r\n";
  for (const bool speaksUtf8 : {true, false}) {
    SCOPED_TRACE(speaksUtf8 ? "UTF8 offered" : "no UTF8");
    Pop3Script script;
    script.messages = {original};
    script.speaksUtf8 = speaksUtf8;
    FakeServer server(script.script());
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon());
    const auto list = mail->listMessages();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].from, "J\xc3\xbcrgen <j@example.com>");
    EXPECT_EQ((*list)[0].subject, "Pr\xc3\xbc" "fung heute");
    const auto whole = mail->fetchMessage("uid-1");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->wholeText, original);
    // Releasing the client ends the session, so the list of received lines is complete when it is
    // searched.
    mail.reset();
    const auto lines = server.received();
    const auto utf8 = std::find(lines.begin(), lines.end(), "UTF8");
    EXPECT_EQ(utf8 != lines.end(), speaksUtf8) << "only to a server that offers it";
    if (speaksUtf8) {
      // UTF8 must come directly before USER, not just somewhere before it. The check sits behind
      // the condition because utf8 is the end iterator when the command was not sent, and that
      // cannot be advanced.
      EXPECT_EQ(std::next(utf8), std::find(lines.begin(), lines.end(), "USER user"));
    }
  }
}

// One row of the fault table: the command the fault strikes, the call that runs into it, and what
// must be left of the session afterwards.
struct FaultCase {
  const char* name;
  std::string command;
  Fault fault;
  std::function<bool(MailClient&)> call;  // true when the call succeeded
  // Predicts two things at once: whether a later fetch of uid-3 works, and whether QUIT is sent
  // when the client goes.
  bool sessionStaysHealthy;
  bool deleteFirst = true;  // not possible where the fault hits the index (UIDL, LIST) that a deletion reads
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class Pop3Faults : public ::testing::TestWithParam<FaultCase> {};

// Marks uid-1 for deletion, runs into the fault, then tries another message. The mark gives a
// wrongly sent QUIT something to commit.
TEST_P(Pop3Faults, FailTheCallAndCommitNoDeletionOnABrokenLine) {
  const FaultCase& c = GetParam();
  Pop3Script script;
  script.faultyCommand = c.command;
  script.fault = c.fault;
  FakeServer server(script.script());
  {
    // The client lives in a block of its own because its end is what sends QUIT, or holds it back.
    // The check after the block would come too early while it still existed.
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon());
    if (c.deleteFirst) {
      ASSERT_TRUE(mail->deleteMessage("uid-1"));
    }
    EXPECT_FALSE(c.call(*mail));
    // A healthy session can go on; a broken one refuses everything from now on.
    EXPECT_EQ(mail->fetchMessage("uid-3").has_value(), c.sessionStaysHealthy);
  }
  // QUIT would commit the deletion of uid-1: only a healthy session may say it.
  EXPECT_EQ(server.receivedStartingWith("QUIT"), c.sessionStaysHealthy);
}

// These two reduce a call to success or failure, the form FaultCase::call needs. Both reach
// message 2, which is where the faults on TOP and RETR are set, so message 1 is still answered
// properly in a listing.
bool list(MailClient& mail) { return mail.listMessages().has_value(); }
bool fetchSecond(MailClient& mail) { return mail.fetchMessage("uid-2").has_value(); }

// Only the two Fault::Error rows keep the session: a refusal is a complete answer, and the next
// one starts where the client expects it. After a cut, stalled, garbled or oversized answer that
// place is unknown. The UIDL row also turns deleteFirst off, as the deletion itself would run into
// the fault. The lambda makes the row's name the test's name, so names must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, Pop3Faults,
    ::testing::Values(FaultCase{"ClosesMidListing", "TOP 2 0", Fault::CloseMidAnswer, list, false},
                      FaultCase{"ClosesMidUidlListing", "UIDL", Fault::CloseMidAnswer, list, false, false},
                      FaultCase{"ClosesMidRetr", "RETR 2", Fault::CloseMidAnswer, fetchSecond, false},
                      FaultCase{"StallsMidRetr", "RETR 2", Fault::Stall, fetchSecond, false},
                      FaultCase{"AnswersGarbage", "RETR 2", Fault::Garbage, fetchSecond, false},
                      FaultCase{"RefusesATopWhilePipelined", "TOP 2 0", Fault::Error, list, true},
                      FaultCase{"RefusesARetr", "RETR 2", Fault::Error, fetchSecond, true},
                      FaultCase{"SendsALineWithoutEnd", "RETR 2", Fault::EndlessLine, fetchSecond, false},
                      FaultCase{"SendsMoreThanTheListedSize", "RETR 2", Fault::Oversized, fetchSecond, false},
                      FaultCase{"SendsMoreThanTheListedSizeOfAHeader", "TOP 2 0", Fault::Oversized, list, false}),
    [](const auto& info) { return info.param.name; });

// Number fields are read whole, and UIDL and LIST must name the same messages once each: a listing that does
// not add up is refused, so that no command ever goes to a message other than the one judged.
TEST(Pop3AgainstAFake, RefusesAListingWhoseNumbersAreNotWholeOrDoNotAgree) {
  // The good pair of answers. Most rows damage one of the two and keep the other, so the refusal
  // can be traced to a single line.
  const std::string uidls = "1 uid-1\r\n2 uid-2\r\n3 uid-3\r\n", sizes = "1 52\r\n2 54\r\n3 56\r\n";
  // Extra words after a complete size are allowed, as in "3 56 octets", but the number itself must
  // end at a space or the line end: "2 54k" is refused. The rows with missing or repeated numbers
  // have well-formed lines and fail only when UIDL and LIST are compared.
  const struct {
    const char* name;
    std::string uidl, list;
    bool listed;
  } cases[] = {
      {"agreeing", uidls, sizes, true},
      {"more after the size", uidls, "1 52 x\r\n2 54\r\n3 56 octets\r\n", true},
      {"letters after a number", "1x uid-1\r\n2 uid-2\r\n3 uid-3\r\n", sizes, false},
      {"letters after a size", uidls, "1 52\r\n2 54k\r\n3 56\r\n", false},
      {"a signed size", uidls, "1 52\r\n2 -54\r\n3 56\r\n", false},
      {"message 0", "0 uid-0\r\n2 uid-2\r\n3 uid-3\r\n", "0 52\r\n2 54\r\n3 56\r\n", false},
      {"no UIDL", "1 uid-1\r\n2 \r\n3 uid-3\r\n", sizes, false},
      {"a size without its UIDL", "1 uid-1\r\n3 uid-3\r\n", sizes, false},
      {"a UIDL without its size", uidls + "4 uid-4\r\n", sizes, false},
      {"a number twice in UIDL", "1 uid-1\r\n2 uid-2\r\n2 uid-3\r\n", sizes, false},
      {"a number twice in LIST", uidls, "1 52\r\n1 54\r\n3 56\r\n", false},
  };
  for (const auto& c : cases) {
    Pop3Script script;
    script.uidlListing = c.uidl;
    script.sizeListing = c.list;
    FakeServer server(script.script());
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon()) << c.name;
    EXPECT_EQ(mail->listMessages().has_value(), c.listed) << c.name;
    // uid-1 is refused too, even where its own lines are fine. With "2 54k" only message 2 is
    // damaged, yet the whole index is given up.
    EXPECT_EQ(mail->fetchMessage("uid-1").has_value(), c.listed) << c.name;
  }
}

// Two messages that share a UIDL: a call by that UIDL acts on neither.
TEST(Pop3AgainstAFake, AUidlThatTwoMessagesShareNamesNone) {
  Pop3Script script;
  script.uidlListing = "1 uid-1\r\n2 same\r\n3 same\r\n";
  FakeServer server(script.script());
  {
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon());
    EXPECT_FALSE(mail->fetchMessage("same"));
    // UIDLs are matched without regard to case, so the other spelling must hit the same ambiguity
    // and not slip past it.
    EXPECT_FALSE(mail->fetchMessage("SAME"));
    EXPECT_FALSE(mail->deleteMessage("same"));
    // A shared UIDL spoils only itself: message 1 can still be fetched from the same index, here
    // by its upper-case spelling.
    EXPECT_TRUE(mail->fetchMessage("UID-1"));
  }
  EXPECT_FALSE(server.receivedStartingWith("DELE"));
  EXPECT_FALSE(server.receivedStartingWith("RETR 2"));
}

// Covers both ends of the log-on: a server that fails at the greeting, and one that greets
// properly but refuses the password.
TEST(Pop3AgainstAFake, FailsTheLogonOnARefusingOrSilentServer) {
  for (const Fault fault : {Fault::Error, Fault::Stall, Fault::CloseMidAnswer}) {
    FakeServer server([fault](FakeServer::Peer& peer) {
      if (fault == Fault::Error) peer.send("-ERR go away\r\n");
      if (fault == Fault::Stall) peer.waitForClose();
      // The greeting stops in the middle of a word with no line end, and the script then returns.
      // Half a line must not count as "+OK".
      if (fault == Fault::CloseMidAnswer) peer.send("+OK hal");
    });
    EXPECT_FALSE(popClient(server)->popLogon());
  }
  Pop3Script wrongPassword;
  wrongPassword.faultyCommand = "PASS secret";
  wrongPassword.fault = Fault::Error;
  FakeServer server(wrongPassword.script());
  EXPECT_FALSE(popClient(server)->popLogon());
}

// Two ways for STLS to fail after it was offered: the server refuses it, or it agrees and goes on
// in plain text.
TEST(Pop3AgainstAFake, NeverSendsThePasswordInPlainTextWhenStlsFails) {
  for (const bool handshakeFails : {false, true}) {
    // Everything but CAPA and STLS gets "+OK", so a client that carried on with USER and PASS
    // would succeed and leave those lines in the record.
    FakeServer server([handshakeFails](FakeServer::Peer& peer) {
      peer.send("+OK ready\r\n");
      while (const auto line = peer.readLine()) {
        if (*line == "CAPA") peer.send("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
        else if (*line == "STLS" && !handshakeFails) peer.send("-ERR not today\r\n");
        else if (*line == "STLS") peer.send("+OK begin\r\nthis is no TLS handshake\r\n");
        else peer.send("+OK\r\n");
      }
    });
    std::vector<std::string> notices;
    auto mail = popClient(server);  // plain text allowed: a server that offers STLS still gets no password without
    mail->logNotice = [&](const std::string& line) { notices.push_back(line); };
    EXPECT_FALSE(mail->popLogon());
    mail.reset();
    EXPECT_FALSE(server.receivedStartingWith("USER")) << handshakeFails;
    EXPECT_FALSE(server.receivedStartingWith("PASS")) << handshakeFails;
    const std::string reason =
        handshakeFails ? "plain text came along with the server's go-ahead for TLS" : "the server refused STLS";
    // Compares the whole list, so a second notice fails the test as much as a wrong one.
    EXPECT_EQ(notices, std::vector<std::string>{"**Cannot log onto POP3 server " + server.address() + ": " + reason});
  }
}

// Works on MailConnection directly, below the mail protocols. With tlsPort the handshake is part
// of open; otherwise one plain line is read first and startTls follows. Only the first kind adds
// the question about the port, as a server that gave a go-ahead is evidently not on the wrong one.
TEST(MailAgainstAFake, AHandshakeThatGetsNoTlsAnswerSaysSo) {
  const std::string notAnswered = "the server did not answer the TLS handshake";
  const struct {
    const char* name;
    FakeServer::Script script;
    bool tlsPort;
    std::string problem;
  } cases[] = {
      {"greeting in plain text on a TLS port", [](FakeServer::Peer& peer) { peer.send("+OK ready\r\n"); }, true,
       notAnswered + "; is this a TLS port?"},
      {"silent on a TLS port", [](FakeServer::Peer& peer) { peer.waitForClose(); }, true,
       notAnswered + "; is this a TLS port?"},
      {"closes at the hello", [](FakeServer::Peer& peer) { peer.linesWaiting(50); }, true,
       notAnswered + "; is this a TLS port?"},
      {"plain-text answer after the go-ahead",
       [](FakeServer::Peer& peer) {
         peer.send("220 go ahead\r\n");
         // The wait keeps the plain-text answer apart from the go-ahead. Sent together, the two
         // would be the other fault, text that comes along with the go-ahead, and would give
         // another message.
         peer.linesWaiting(200);  // the client's hello has come
         peer.send("500 what?\r\n");
         peer.waitForClose();
       },
       false, notAnswered},
      {"silent after the go-ahead",
       [](FakeServer::Peer& peer) {
         peer.send("220 go ahead\r\n");
         peer.waitForClose();
       },
       false, notAnswered},
  };
  for (const auto& c : cases) {
    FakeServer server(c.script);
    MailConnection connection(1);
    const auto address = parseServerAddress(server.address(), 25);
    ASSERT_TRUE(address);
    // A failure here is right only for a TLS port, which the else branch checks. The plain cases
    // must get through open and fail in startTls.
    bool opened = connection.open(*address, c.tlsPort);
    if (opened) {
      opened = connection.readLine().has_value();
      EXPECT_FALSE(opened && connection.startTls()) << c.name;
    } else {
      EXPECT_TRUE(c.tlsPort) << c.name;
    }
    EXPECT_EQ(connection.tlsProblem(), c.problem) << c.name;
    connection.close();
  }
}

TEST(MailAgainstAFake, PlainTextSentAlongWithTheTlsGoAheadEndsTheSession) {
  // Injected answers after the go-ahead would otherwise be read as answers of the encrypted session.
  const struct {
    const char* name;
    // Plays the server's side up to the client's upgrade command and returns that line, or an
    // empty string when the client leaves without asking for TLS.
    std::function<std::string(FakeServer::Peer&)> upgradeCommand;
    bool pop;
  } cases[] = {
      {"POP3 STLS", [](FakeServer::Peer& peer) {
         peer.send("+OK ready\r\n");
         while (const auto line = peer.readLine()) {
           if (*line == "CAPA") peer.send("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
           else if (*line == "STLS") return *line;
         }
         return std::string();
       }, true},
      {"SMTP STARTTLS", [](FakeServer::Peer& peer) {
         peer.send("220 fake ESMTP\r\n");
         while (const auto line = peer.readLine()) {
           // rfind with position 0 can match only at the start, so it serves as a "starts with"
           // test here and further down.
           if (line->rfind("EHLO", 0) == 0) peer.send("250-fake\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n");
           else if (*line == "STARTTLS") return *line;
         }
         return std::string();
       }, false},
  };
  for (const auto& c : cases) {
    // Atomic because the script sets it from the server's thread, and declared outside the block
    // because it is read after the server is gone. It stays false when the client never asks for
    // TLS, so that case fails the test too.
    std::atomic<bool> sentNothingMore{false};
    {
      FakeServer server([&](FakeServer::Peer& peer) {
        if (c.upgradeCommand(peer).empty()) return;
        // The extra bytes look like the answer to the command a client would send next over TLS: a
        // CAPA listing for POP3, an EHLO line for SMTP.
        peer.send(c.pop ? "+OK begin\r\n+OK\r\nSTLS\r\n.\r\n" : "220 go ahead\r\n250 AUTH PLAIN\r\n");
        sentNothingMore = peer.closesWithoutSending();  // not even the start of a TLS handshake
      });
      // Declared after the server, so it is destroyed first. That closes the connection and lets
      // the waiting script come to its end.
      MailClient mail;
      mail.timeout = 2;
      mail.popServer = mail.smtpServer = server.address();
      mail.popAccount = "user";
      mail.popPassword = "secret";
      EXPECT_FALSE(c.pop ? mail.popLogon() : mail.smtpConnect()) << c.name;
    }  // the client is released and the server's script has ended
    EXPECT_TRUE(sentNothingMore) << c.name;
  }
}

// The fake counts the lines already waiting when it comes to the first TOP. With 50 messages there
// are 50 TOP commands; one is being answered, so 49 wait if the client pipelines and none if it
// does not.
TEST(Pop3AgainstAFake, PipelinesTheListingOnlyWhenTheServerAdvertisesIt) {
  for (const bool advertised : {true, false}) {
    std::atomic<std::size_t> linesAhead{0};
    Pop3Script script;
    // Keeps the script's own messages and fills up to 50 with copies of the first.
    script.messages.resize(50, script.messages[0]);
    script.linesAheadOfFirstTop = &linesAhead;
    // Replaces the whole list of capabilities by one without PIPELINING.
    if (!advertised) script.capabilities = "UIDL\r\nTOP\r\nUSER\r\n";
    FakeServer server(script.script());
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon());
    const auto listing = mail->listMessages();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 50u);
    if (advertised) EXPECT_EQ(linesAhead, 49u) << "the other TOP commands are on their way";
    else EXPECT_EQ(linesAhead, 0u) << "one command at a time";
  }
}

// RFC 2449 response codes: a refusal that says why gets a "**" line in words; one that does not gets none.
TEST(Pop3AgainstAFake, ExplainsARefusalForAMailboxInUseOrALogOnTooSoon) {
  const std::string tooSoon = "the server refused the log-on as too soon after the last one ([LOGIN-DELAY])";
  // An empty explanation means that no "**Cannot" line may appear. The code is recognised in lower
  // case and with a detail after a slash, as in "[login-delay/minutes]". The number of seconds is
  // named only when CAPA gave one.
  const struct {
    std::string passAnswer, capabilities, explanation;
  } cases[] = {
      {"-ERR [IN-USE] Mailbox is locked", "",
       "the server says the mailbox is in use ([IN-USE]): another mail program or session has it open"},
      {"-ERR [LOGIN-DELAY] wait", "LOGIN-DELAY 900\r\n", tooSoon + "; it allows one every 900 seconds"},
      {"-ERR [login-delay/minutes] wait", "", tooSoon},
      {"-ERR [AUTH] wrong password", "LOGIN-DELAY 900\r\n", ""},
      {"-ERR no", "", ""},
  };
  for (const auto& c : cases) {
    Pop3Script script;
    script.passAnswer = c.passAnswer;
    script.capabilities += c.capabilities;
    FakeServer server(script.script());
    auto mail = popClient(server);
    std::vector<std::string> notices;
    // Keeps only the lines about a failed log-on. A password sent in plain text can bring a notice
    // of its own, which begins with other words and is not the subject here.
    mail->logNotice = [&notices](const std::string& line) {
      if (line.rfind("**Cannot", 0) == 0) notices.push_back(line);
    };
    EXPECT_FALSE(mail->popLogon()) << c.passAnswer;
    const std::vector<std::string> expected =
        c.explanation.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{"**Cannot log onto POP3 server " + server.address() + ": " +
                                                         c.explanation};
    EXPECT_EQ(notices, expected) << c.passAnswer;
  }
}

// Each log-on tells the program's pace its outcome and the server's LOGIN-DELAY: the user's own value after the
// log-on, else the one before it (the longest of any user).
TEST(Pop3AgainstAFake, ReportsTheLoginDelayOfEachLogOn) {
  // The first row shows the order of precedence: 900 before the log-on and 300 after it give 300.
  // A value that is no number, "soon", counts as 0 like a missing one. A refused log-on still
  // reports the 900 it was told before.
  const struct {
    std::string before, after, passAnswer;
    bool accepted;
    int64_t delay;
  } cases[] = {
      {"LOGIN-DELAY 900 USER\r\n", "LOGIN-DELAY 300\r\n", "+OK", true, 300},
      {"LOGIN-DELAY 900\r\n", "", "+OK", true, 900},
      {"LOGIN-DELAY 900\r\n", "", "-ERR [LOGIN-DELAY] wait", false, 900},
      {"LOGIN-DELAY soon\r\n", "", "+OK", true, 0},
      {"", "", "+OK", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + c.after + c.passAnswer);
    Pop3Script script;
    script.capabilities += c.before;
    script.offeredAfterLogon = c.after;
    script.passAnswer = c.passAnswer;
    FakeServer server(script.script());
    auto mail = popClient(server);
    std::vector<PopLogonPace> told;
    mail->popLogonPaced = [&told](const PopLogonPace& logon) { told.push_back(logon); };
    EXPECT_EQ(mail->popLogon(), c.accepted);
    // Exactly one report for each log-on, also for a refused one. ASSERT, because the lines below
    // read the first element.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].server, server.address());
    EXPECT_EQ(told[0].account, "user");
    EXPECT_EQ(told[0].accepted, c.accepted);
    EXPECT_EQ(told[0].delaySeconds, c.delay);
  }
}

// A command line holds 255 octets with its CR LF: a longer account or password is never sent, the log-on stops
// before it connects. An answer's first line may hold 512; a longer one is no POP3.
TEST(Pop3AgainstAFake, KeepsToTheLineLengthsOfPop3) {
  // The greeting is 4 characters of "+OK " and 506 times g, 510 in all; with CR LF that makes 512,
  // the longest allowed. The last case adds one g and so reaches 513.
  const std::string greetingOf512 = "+OK " + std::string(512 - 6, 'g');
  // The limit of 248 is 255 less 2 for CR LF and 5 for "USER " or "PASS ". Each limit is tested on
  // both sides, 248 and 249. An empty problem means the log-on must succeed.
  const struct {
    std::string account, password, greeting, problem;
  } cases[] = {
      {std::string(248, 'a'), "secret", "+OK ready", ""},
      {"user", std::string(248, 'p'), "+OK ready", ""},
      {std::string(249, 'a'), "secret", "",
       "the account name is too long for a POP3 command (248 bytes at most), so nothing was sent"},
      {"user", std::string(249, 'p'), "",
       "the password is too long for a POP3 command (248 bytes at most), so nothing was sent"},
      {"user", "secret", greetingOf512, ""},
      {"user", "secret", greetingOf512 + "g", "the server sent an answer line longer than POP3 allows (512 bytes)"},
  };
  for (const auto& c : cases) {
    Pop3Script script;
    script.greeting = c.greeting;
    // No greeting: the log-on must stop before it connects, so no server is there to reach.
    std::optional<FakeServer> server;
    if (!c.greeting.empty()) server.emplace(script.script());
    auto mail = server ? popClient(*server) : std::make_unique<MailClient>();
    // An attempt to connect here would fail for another reason and so give another notice than the
    // one expected, which shows that the length is checked first.
    if (!server) mail->popServer = "127.0.0.1:1";
    mail->popAccount = c.account;
    mail->popPassword = c.password;
    std::vector<std::string> notices;
    mail->logNotice = [&notices](const std::string& line) {
      if (line.rfind("**Cannot", 0) == 0) notices.push_back(line);
    };
    EXPECT_EQ(mail->popLogon(), c.problem.empty()) << c.problem;
    const std::vector<std::string> expected =
        c.problem.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{"**Cannot log onto POP3 server " + mail->popServer + ": " +
                                                     c.problem};
    EXPECT_EQ(notices, expected);
  }
}

// What a server offers only once the user is logged on counts: PIPELINING for the listing, UTF8 for the messages.
TEST(Pop3AgainstAFake, ReadsTheCapabilitiesAgainAfterTheLogOn) {
  const std::string original = "From: J\xc3\xbcrgen <j@example.com>\r\nSubject: Pr\xc3\xbc" "fung\r\n\r\nbody\r\n";
  std::atomic<std::size_t> linesAhead{0};
  Pop3Script script;
  script.capabilities = "UIDL\r\nTOP\r\nUSER\r\n";
  script.offeredAfterLogon = "PIPELINING\r\n";
  script.speaksUtf8 = true;
  script.utf8AfterLogonOnly = true;
  script.messages.assign(50, original);
  script.linesAheadOfFirstTop = &linesAhead;
  FakeServer server(script.script());
  auto mail = popClient(server);
  ASSERT_TRUE(mail->popLogon());
  const auto listing = mail->listMessages();
  ASSERT_TRUE(listing);
  EXPECT_EQ(linesAhead, 49u) << "pipelined";
  EXPECT_EQ(listing->front().subject, "Pr\xc3\xbc" "fung");
  EXPECT_EQ(mail->fetchMessage("uid-1")->wholeText, original);
  mail.reset();
  const auto lines = server.received();
  const auto pass = std::find(lines.begin(), lines.end(), "PASS secret");
  ASSERT_NE(pass, lines.end());
  // Takes the two lines right after PASS; the end of the range, pass + 3, is not included. UTF8
  // has to follow the second CAPA at once, before any message is read.
  EXPECT_EQ(std::vector<std::string>(std::next(pass), std::next(pass, 3)), (std::vector<std::string>{"CAPA", "UTF8"}));
}

// EXPIRE 0 (RFC 2449): the server deletes at QUIT each message the session retrieved. A session that retrieved a
// message it did not mark for deletion ends without QUIT, so that nothing is deleted; the per-user value after the
// log-on counts over the one before it, and TOP is no retrieval.
TEST(Pop3AgainstAFake, KeepsARetrievedMessageThatMustStayFromAServerThatExpiresWhatIsRetrieved) {
  // quit is the expected outcome: false wherever EXPIRE 0 holds for this user and a fetched
  // message is missing from deleted. In the row with "uid-1" and "uid-2" fetched, only uid-2 is
  // deleted, so uid-1 alone is enough to hold QUIT back.
  const struct {
    const char* name;
    std::string before, after;  // EXPIRE lines of CAPA before and after the log-on
    std::vector<std::string> fetched, deleted;
    bool quit;
  } cases[] = {
      {"a view on an EXPIRE 0 server", "EXPIRE 0\r\n", "", {"uid-2"}, {}, false},
      {"retrieved and deleted", "EXPIRE 0\r\n", "", {"uid-2"}, {"uid-2"}, true},
      {"one retrieved and not deleted", "EXPIRE 0\r\n", "", {"uid-1", "uid-2"}, {"uid-2"}, false},
      {"a listing alone", "EXPIRE 0\r\n", "", {}, {}, true},
      {"0 for this user after the log-on", "EXPIRE 5 USER\r\n", "EXPIRE 0\r\n", {"uid-2"}, {}, false},
      {"more for this user after the log-on", "EXPIRE 0 USER\r\n", "EXPIRE 30\r\n", {"uid-2"}, {}, true},
      {"0 before the log-on and nothing after", "EXPIRE 0 USER\r\n", "", {"uid-2"}, {}, false},
      {"a server that never expires", "EXPIRE NEVER\r\n", "", {"uid-2"}, {}, true},
      {"a server that says nothing", "", "", {"uid-2"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pop3Script script;
    script.capabilities += c.before;
    script.offeredAfterLogon = c.after;
    FakeServer server(script.script());
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon());
    // Lists in every case, so the rows that expect QUIT also show that reading headers with TOP
    // does not count as a retrieval.
    ASSERT_TRUE(mail->listMessages());
    for (const std::string& uidl : c.fetched) EXPECT_TRUE(mail->fetchMessage(uidl));
    for (const std::string& uidl : c.deleted) EXPECT_TRUE(mail->deleteMessage(uidl));
    // keptRetrieved tells the caller that QUIT was left out on purpose. It must be the exact
    // opposite of quit, also where there was nothing to keep.
    EXPECT_EQ(mail->popQuit().keptRetrieved, !c.quit);
    mail.reset();
    EXPECT_EQ(server.receivedStartingWith("QUIT"), c.quit);
    // Works out what such a server would have deleted, only where the value before the log-on is
    // the one that holds. With QUIT that must be just the messages deleted on request; without it,
    // nothing at all.
    if (c.before.rfind("EXPIRE 0", 0) == 0 && c.after.empty()) {
      const auto deleted = c.quit ? std::set<std::string>(c.deleted.begin(), c.deleted.end()) : std::set<std::string>();
      EXPECT_EQ(testing::deletedOnExpiringServer(server), deleted);
    }
  }
}

// A message whose DELE the server refused would go at QUIT all the same, as a retrieved one: no QUIT goes out.
TEST(Pop3AgainstAFake, ARefusedDeletionHoldsBackQuitOnAServerThatExpiresWhatIsRetrieved) {
  Pop3Script script;
  script.capabilities += "EXPIRE 0\r\n";
  script.refusedCommands = {"DELE 2"};
  FakeServer server(script.script());
  auto mail = popClient(server);
  ASSERT_TRUE(mail->popLogon());
  ASSERT_TRUE(mail->fetchMessage("uid-2"));
  // The refusal reaches the caller at once, and message 2 stays retrieved but not marked, the
  // state in which QUIT would lose it.
  EXPECT_FALSE(mail->deleteMessage("uid-2"));
  EXPECT_TRUE(mail->popQuit().keptRetrieved);
  mail.reset();
  EXPECT_FALSE(server.receivedStartingWith("QUIT"));
}

// A message whose RETR the server refused was not retrieved, so it holds back no QUIT.
TEST(Pop3AgainstAFake, ARefusedRetrievalIsNoRetrievalOnAServerThatExpiresWhatIsRetrieved) {
  Pop3Script script;
  script.capabilities += "EXPIRE 0\r\n";
  script.faultyCommand = "RETR 1";
  script.fault = Fault::Error;
  FakeServer server(script.script());
  auto mail = popClient(server);
  ASSERT_TRUE(mail->popLogon());
  EXPECT_FALSE(mail->fetchMessage("uid-1"));
  ASSERT_TRUE(mail->fetchMessage("uid-2"));
  EXPECT_TRUE(mail->deleteMessage("uid-2"));
  // Message 1 was asked for but never came, and message 2 is both retrieved and deleted. If the
  // mere sending of RETR counted as a retrieval, QUIT would be held back here.
  EXPECT_TRUE(mail->popQuit().quitAccepted);
}

// A run's fetches while the listing still comes in: the RETR of each message judged goes out before the last
// header block is read, and each answer comes back to its own message, whatever became of the others.
TEST(Pop3AgainstAFake, FetchesWhileTheListingStillComesInAndMatchesEachAnswerToItsMessage) {
  std::atomic<std::size_t> linesAhead{0};
  Pop3Script script;
  // Adds messages 4 to 7 to the script's own three, enough to place a refusal, an oversized answer
  // and a message after it in one run.
  for (int n = 4; n <= 7; ++n)
    script.messages.push_back("From: m" + std::to_string(n) + "@example.com\r\n\r\n.dot " + std::to_string(n) + "\r\n");
  script.linesAheadOfLastTop = &linesAhead;
  script.refusedCommands = {"RETR 4"};
  script.faultyCommand = "RETR 6";
  script.fault = Fault::Oversized;
  FakeServer server(script.script());
  auto mail = popClient(server);
  ASSERT_TRUE(mail->popLogon());
  ASSERT_TRUE(mail->fetchesWhileListing());
  // Messages 3 and 5 are left out, so answers have to be matched by number and not by counting.
  const std::set<int> judgedSpam = {1, 2, 4, 6, 7};
  std::vector<int> judged;
  std::vector<std::pair<int, StreamedFetch>> fetched;
  std::vector<std::string> texts;
  // The first callback judges each message by its header and asks for it by returning true. The
  // second is called for each message asked for, with a function that reads its answer line by
  // line.
  const bool listed = mail->listFetchingEach(
      [&](MailMessage&& message) {
        judged.push_back(message.number);
        EXPECT_EQ(message.uidl, Pop3Script::uidlOf(std::to_string(message.number)));
        return judgedSpam.count(message.number) > 0;
      },
      [&](int number, const MailClient::FetchRead& read) {
        std::string text;
        // read fills text while the pair is being built, so text may be stored only afterwards.
        // Both vectors grow together and share their index, also for a fetch that failed.
        fetched.emplace_back(number, read([&text](std::string_view line) { text.append(line); }));
        texts.push_back(text);
      });
  // The listing counts as complete although the session broke later, at message 6: all seven
  // headers had come in by then.
  EXPECT_TRUE(listed);
  EXPECT_EQ(judged, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // Only a lower bound, because how many RETR commands have arrived by then depends on the timing
  // of the two threads.
  EXPECT_GE(linesAhead, 1u) << "a RETR was on its way before the last TOP was answered";
  const struct {
    int number;
    Transfer end;
  } expected[] = {{1, Transfer::Done}, {2, Transfer::Done}, {4, Transfer::Refused}, {6, Transfer::TooLong},
                  {7, Transfer::Broken}};
  // ASSERT, because the loop reads both lists by the same index. The expected ends show the
  // difference: the refusal of 4 leaves the line usable, while the oversized answer to 6 also
  // takes 7 with it.
  ASSERT_EQ(fetched.size(), std::size(expected));
  for (std::size_t i = 0; i < fetched.size(); ++i) {
    SCOPED_TRACE(expected[i].number);
    EXPECT_EQ(fetched[i].first, expected[i].number);
    EXPECT_EQ(fetched[i].second.end, expected[i].end);
    if (expected[i].end != Transfer::Done) continue;
    // The text must be exactly the scripted message. Message 2 is messages[1], hence the minus 1.
    EXPECT_EQ(texts[i], script.messages[static_cast<std::size_t>(expected[i].number - 1)]);
    EXPECT_EQ(fetched[i].second.from, expected[i].number == 1 ? "one@example.com" : "two@example.com");
  }
  EXPECT_FALSE(mail->popQuit().quitAccepted);
  EXPECT_FALSE(server.receivedStartingWith("QUIT")) << "the oversized answer ended the session";
}

// A listing that breaks off, with deletions marked and sent along, ends the session without QUIT: the server
// deletes nothing, even where the line still holds.
TEST(Pop3AgainstAFake, AListingThatBreaksOffWhileFetchingCommitsNoDeletion) {
  const struct {
    const char* name;
    Fault fault;
  } cases[] = {{"a refused TOP", Fault::Error}, {"a line closed mid-answer", Fault::CloseMidAnswer},
               {"an answer that is no POP3", Fault::Garbage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pop3Script script;
    script.messages.resize(4100, script.messages[0]);  // long enough for RETR answers to come before the break
    script.faultyCommand = "TOP 4050 0";
    script.fault = c.fault;
    FakeServer server(script.script());
    auto mail = popClient(server);
    ASSERT_TRUE(mail->popLogon());
    int retrieved = 0;
    const bool listed = mail->listFetchingEach([](MailMessage&&) { return true; },
                                               [&](int number, const MailClient::FetchRead& read) {
                                                 if (read([](std::string_view) {}).end == Transfer::Done) ++retrieved;
                                                 // Marks the message whatever became of its fetch, so
                                                 // that deletions are pending when the listing breaks
                                                 // off.
                                                 mail->markForDeletion(number);
                                               });
    EXPECT_FALSE(listed);
    EXPECT_GT(retrieved, 0) << "spam came in before the break";
    EXPECT_FALSE(mail->popQuit().quitAccepted);
    mail.reset();
    EXPECT_FALSE(server.receivedStartingWith("QUIT"));
  }
}

// ---- SMTP ----

struct SmtpScript {
  // When false, EHLO gets a 500 answer while HELO still works.
  bool ehloKnown = true;
  // The complete EHLO answer as it is sent. Lines with "250-" announce another one, so the last
  // must begin with "250 " or the client goes on waiting.
  std::string extensions = "250-fake\r\n250-AUTH LOGIN\r\n250 8BITMIME\r\n";
  // Takes the whole message but leaves before confirming it.
  bool dropAfterData = false;
  // Where to put the text of DATA, or null to drop it. The server's thread writes to it, so the
  // string must outlive the server.
  std::string* data = nullptr;

  // The returned function works on a copy, so the SmtpScript may change or go out of scope while
  // the server runs. A command without a branch of its own, such as MAIL or RCPT, gets "250 ok".
  FakeServer::Script script() const {
    return [copy = *this](FakeServer::Peer& peer) {
      peer.send("220 fake ESMTP\r\n");
      while (const auto line = peer.readLine()) {
        if (line->rfind("EHLO", 0) == 0) peer.send(copy.ehloKnown ? copy.extensions : "500 what?\r\n");
        else if (line->rfind("HELO", 0) == 0) peer.send("250 fake\r\n");
        else if (*line == "STARTTLS") peer.send("220 go ahead\r\nno TLS here\r\n");
        else if (*line == "AUTH LOGIN") {
          // Two rounds of prompt and answer. The fake accepts whatever comes in them; the tests
          // look into the received lines to see what was sent.
          peer.send("334 VXNlcm5hbWU6\r\n");
          if (!peer.readLine()) return;
          peer.send("334 UGFzc3dvcmQ6\r\n");
          if (!peer.readLine()) return;
          peer.send("235 welcome\r\n");
        } else if (*line == "DATA") {
          peer.send("354 end with .\r\n");
          std::string text;
          // Reads up to the line with a single dot, or until the client is gone. The lines are
          // kept as they came, with the doubled dots still in them and "\n" in place of the line
          // end.
          for (auto dataLine = peer.readLine(); dataLine && *dataLine != "."; dataLine = peer.readLine())
            text += *dataLine + "\n";
          if (copy.data) *copy.data = text;
          // Leaves without the final 250, so the client cannot know whether the message was
          // accepted.
          if (copy.dropAfterData) return;
          peer.send("250 queued\r\n");
        } else if (*line == "QUIT") {
          peer.send("221 bye\r\n");
          return;
        } else peer.send("250 ok\r\n");
      }
    };
  }
};

// Sets no user or method, so a plain send goes out without a log-on. Tests that need one add the
// three smtp fields themselves.
std::unique_ptr<MailClient> smtpClient(FakeServer& server) {
  auto mail = std::make_unique<MailClient>();
  mail->smtpServer = server.address();
  mail->timeout = 2;
  mail->allowPlainText = true;  // the fakes speak no TLS
  return mail;
}

TEST(SmtpAgainstAFake, FallsBackToHeloForAServerWithoutEhlo) {
  std::string data;
  SmtpScript script;
  script.ehloKnown = false;
  script.data = &data;
  FakeServer server(script.script());
  auto mail = smtpClient(server);
  // The text has no line end after "end" and a line that begins with a dot. The check on data
  // expects both to be dealt with: ".dot" arrives as "..dot", and the last line is complete.
  EXPECT_EQ(mail->send("Joe <joe@example.com>", "ann@example.com", "Subject: hi\n\n.dot\nend"), 1);
  mail.reset();
  EXPECT_TRUE(server.receivedStartingWith("HELO "));
  EXPECT_TRUE(server.receivedStartingWith("MAIL FROM:<joe@example.com>"));
  // A server that knows only HELO has announced no extensions, so MAIL FROM must not carry a BODY
  // parameter.
  EXPECT_FALSE(server.receivedStartingWith("MAIL FROM:<joe@example.com> BODY"));
  EXPECT_EQ(data, "Subject: hi\n\n..dot\nend\n");  // lines as received, still dot-stuffed
}

TEST(SmtpAgainstAFake, FailsTheSendWhenTheLineDropsAfterTheData) {
  SmtpScript script;
  script.dropAfterData = true;
  FakeServer server(script.script());
  // The byte \xfc is not ASCII, which is what makes the client ask for 8BITMIME from a server that
  // offers it. The result is 0 although the whole text arrived, since only the final answer makes
  // a message sent. The client is a temporary and is gone before the next line.
  EXPECT_EQ(smtpClient(server)->send("a@example.com", "b@example.com", "Subject: x\n\n\xfc\n"), 0);
  EXPECT_TRUE(server.receivedStartingWith("MAIL FROM:<a@example.com> BODY=8BITMIME"));
}

// Plain text is allowed by smtpClient, yet that must not help: the allowance is for servers that
// offer no TLS, and this one offers STARTTLS and then fails at it.
TEST(SmtpAgainstAFake, NeverLogsOnInPlainTextWhenStartTlsFails) {
  SmtpScript script;
  script.extensions = "250-fake\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
  FakeServer server(script.script());
  auto mail = smtpClient(server);
  mail->smtpAuthMethod = "LOGIN";
  mail->smtpUser = "user";
  mail->smtpPassword = "secret";
  EXPECT_FALSE(mail->smtpLogon());
  // A send after the failed log-on must not fall back to a session without TLS either.
  EXPECT_EQ(mail->send("a@example.com", "b@example.com", "x"), 0);
  mail.reset();
  EXPECT_FALSE(server.receivedStartingWith("AUTH"));
}

// ---- Plain text ----

std::string base64Of(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

// What a man in the middle sees when he strips STLS / STARTTLS from the offer, or makes CAPA fail.
TEST(MailAgainstAFake, APasswordGoesInPlainTextOnlyWhenAllowedAndThenSaysSo) {
  Pop3Script noStls;
  noStls.capabilities = "UIDL\r\nTOP\r\nUSER\r\n";
  Pop3Script capaFails;
  capaFails.faultyCommand = "CAPA";
  capaFails.fault = Fault::Error;
  SmtpScript noStartTls;
  noStartTls.extensions = "250-fake\r\n250 AUTH LOGIN\r\n";
  const struct {
    const char* name;
    FakeServer::Script script;
    bool pop;
  } servers[] = {{"POP3 without STLS", noStls.script(), true},
                 {"POP3 whose CAPA fails", capaFails.script(), true},
                 {"SMTP without STARTTLS", noStartTls.script(), false}};
  for (const auto& server : servers) {
    for (const bool allowed : {false, true}) {
      const std::string name = std::string(server.name) + (allowed ? ", plain text allowed" : "");
      std::vector<std::string> notices;
      FakeServer fake(server.script);
      auto mail = server.pop ? popClient(fake) : smtpClient(fake);
      // Overrides the value from popClient and smtpClient, which both allow plain text.
      mail->allowPlainText = allowed;
      mail->smtpAuthMethod = "LOGIN";
      mail->smtpUser = "user";
      mail->smtpPassword = "secret";
      mail->logNotice = [&](const std::string& line) { notices.push_back(line); };
      EXPECT_EQ(server.pop ? mail->popLogon() : mail->smtpLogon(), allowed) << name;
      mail.reset();
      const std::string target = std::string(server.pop ? "POP3" : "SMTP") + " server " + fake.address();
      const std::string expected =
          allowed ? "**Logged onto " + target + " in plain text: the server offers no TLS, and ALLOW_PLAIN_TEXT "
                                                "lets the password go unencrypted"
                  : "**Cannot log onto " + target + ": the server offers no TLS";
      EXPECT_EQ(notices, std::vector<std::string>{expected}) << name;
      // A POP3 password follows the word PASS, while an SMTP one comes on a line of its own, so
      // the two are searched for in different ways.
      const bool passwordSent = fake.receivedStartingWith(server.pop ? "PASS" : base64Of("secret"));
      EXPECT_EQ(passwordSent, allowed) << name;
    }
  }
}

// The password has left the machine even though the log-on failed, so the notice must say "Sent
// the password" and not "Logged onto".
TEST(PopAgainstAFake, APasswordRefusedInPlainTextIsNoLogOnButSaysWhereItWent) {
  Pop3Script refused;
  refused.capabilities = "UIDL\r\nTOP\r\nUSER\r\n";
  refused.passAnswer = "-ERR wrong password";
  FakeServer fake(refused.script());
  auto mail = popClient(fake);
  mail->allowPlainText = true;
  std::vector<std::string> notices;
  mail->logNotice = [&](const std::string& line) { notices.push_back(line); };
  EXPECT_FALSE(mail->popLogon());
  mail.reset();
  // The refusal itself is the caller's line; this one says where the password went.
  EXPECT_EQ(notices, std::vector<std::string>{"**Sent the password to POP3 server " + fake.address() +
                                              " in plain text: the server offers no TLS, and ALLOW_PLAIN_TEXT lets "
                                              "the password go unencrypted"});
}

TEST(SmtpAgainstAFake, SendsWithoutLogOnOverPlainTextUnannounced) {
  SmtpScript noStartTls;
  noStartTls.extensions = "250-fake\r\n250 AUTH LOGIN\r\n";
  FakeServer fake(noStartTls.script());
  // Built by hand and not by smtpClient, so allowPlainText keeps its default. No password is set,
  // so neither a refusal nor a notice is due.
  MailClient mail;
  mail.smtpServer = fake.address();
  mail.timeout = 2;
  std::vector<std::string> notices;
  mail.logNotice = [&](const std::string& line) { notices.push_back(line); };
  EXPECT_EQ(mail.send("a@example.com", "b@example.com", "Subject: x\n\nx\n"), 1) << "no password, nothing to hide";
  EXPECT_TRUE(notices.empty());
}

// Checks the way from Settings to the client: the server, the account and ALLOW_PLAIN_TEXT must
// arrive in it, and its notices must reach the function given in MailServices.
TEST(MailAgainstAFake, ClientsOfTheSettingsFollowAllowPlainTextAndLogThroughTheSink) {
  for (const bool allowed : {false, true}) {
    Pop3Script noStls;
    noStls.capabilities = "UIDL\r\nTOP\r\nUSER\r\n";
    FakeServer fake(noStls.script());
    std::vector<std::string> logged;
    Settings settings;
    settings.POP_SERVER = fake.address();
    settings.POP_ACCOUNT = "user";
    settings.POP_PASSWORD = "secret";
    settings.ALLOW_PLAIN_TEXT = allowed;
    const MailServices services{[&](const std::string& line) { logged.push_back(line); }, nullptr};
    // The client exists only for this statement. The log is judged after it has gone, so a further
    // line logged at its end would be counted as well.
    EXPECT_EQ(mailClientFor(settings, 2, services)->popLogon(), allowed);
    ASSERT_EQ(logged.size(), 1u) << allowed;
    EXPECT_EQ(logged[0].rfind(allowed ? "**Logged onto POP3 server" : "**Cannot log onto POP3 server", 0), 0u);
  }
}

}  // namespace
}  // namespace grelvane
