// Whole filter runs against a scripted POP3 server that breaks in the middle of a pipeline: whatever happens,
// every message stays on the server or is complete in the SpamBox, and the log says what stayed.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "filter/mail_filter.h"
#include "mail/spambox.h"
#include "support/log_lines.h"
#include "support/script_server.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using Lines = std::vector<std::string>;
using testing::ScriptServer;

// Messages are numbered from 1 up to this. The cases and counts below rest on it: with two friends
// among ten there are 8 spam messages, and a cut in RETR 10 hits the last of them.
constexpr int kMessages = 10;
bool isFriend(int number) { return number == 1 || number == 6; }

// The text depends on the number alone, so the server's answers and the checks on the spam files
// rebuild the same bytes without sharing any state.
std::string messageText(int number) {
  std::string text = "From: " + std::string(isFriend(number) ? "ann@friend.example" : "s@junk.example") +
                     "\r\nSubject: message " + std::to_string(number) + "\r\n\r\n";
  for (int line = 0; line < 40; ++line) text += (line % 7 ? "" : ".") + std::string(70, 'a' + number) + "\r\n";
  return text;
}

struct ServerFaults {
  bool pipelining = true;
  std::set<int> refusedRetrievals, refusedDeletions;
  std::optional<int> cutInRetrieval;      // the line drops halfway through the answer to RETR n
  std::optional<int> oversizedRetrieval;  // the answer to RETR n is far longer than its LIST size
  std::optional<int> cutAfterDeletions;   // the line drops after this many DELE answers
  bool expiresRetrieved = false;          // EXPIRE 0: QUIT deletes what the session retrieved, too
  int messages = kMessages;
  std::optional<int> refusedHeaderBlock;  // TOP n is refused, and the line holds
};

ServerFaults cutInRetrieval(int number, bool pipelining = true) {
  ServerFaults faults;
  faults.cutInRetrieval = number;
  faults.pipelining = pipelining;
  return faults;
}

ServerFaults oversizedRetrieval(int number) {
  ServerFaults faults;
  faults.oversizedRetrieval = number;
  return faults;
}

ServerFaults cutAfterDeletions(int answered) {
  ServerFaults faults;
  faults.cutAfterDeletions = answered;
  return faults;
}

ServerFaults refusing(std::set<int> retrievals, std::set<int> deletions, bool pipelining) {
  ServerFaults faults;
  faults.refusedRetrievals = std::move(retrievals);
  faults.refusedDeletions = std::move(deletions);
  faults.pipelining = pipelining;
  return faults;
}

// What the server did, read once its thread has ended.
struct ServerRecord {
  // Stays empty when the session ends before QUIT, even if DELE commands were already answered
  // with +OK.
  std::set<int> deleted;  // committed by QUIT
  // Zero stands for no RETR yet, since the first one sets it to at least 1.
  std::size_t commandsWaitingAtFirstRetrieval = 0;
};

// The body must be empty or end in CR LF, or the closing dot would not stand on a line of its own.
std::string multiLine(const std::string& body) { return "+OK\r\n" + body + ".\r\n"; }

std::string dotStuffed(std::string text) {
  // After the insertion, at + 3 is the original dot, so the search resumes behind the line break
  // just handled. Resuming from at would find the same place again without end.
  for (std::size_t at = text.find("\r\n."); at != std::string::npos; at = text.find("\r\n.", at + 3))
    text.insert(at + 2, ".");
  // The loop finds only dots that follow a line break, so one at the very start is doubled here.
  // The text must not be empty.
  return text.front() == '.' ? "." + text : text;
}

std::string listing(bool uidls, int messages) {
  std::string lines;
  for (int n = 1; n <= messages; ++n)
    lines += std::to_string(n) + " " + (uidls ? "uid-" + std::to_string(n) : std::to_string(messageText(n).size())) +
             "\r\n";
  return lines;
}

// False when the script ends the session.
bool answer(ScriptServer::Peer& peer, const std::string& line, const ServerFaults& faults, ServerRecord& record,
            std::set<int>& marked, int& deletionAnswers, std::set<int>& retrieved) {
  const std::string verb = line.substr(0, line.find(' '));
  const int number = line.size() > verb.size() ? std::atoi(line.c_str() + verb.size() + 1) : 0;
  const std::string capabilities = std::string("UIDL\r\nTOP\r\nUSER\r\n") + (faults.pipelining ? "PIPELINING\r\n" : "") +
                                   (faults.expiresRetrieved ? "EXPIRE 0\r\n" : "");
  if (verb == "CAPA") peer.send(multiLine(capabilities));
  else if (verb == "UIDL" || verb == "LIST") peer.send(multiLine(listing(verb == "UIDL", faults.messages)));
  else if (verb == "TOP" && faults.refusedHeaderBlock == number) peer.send("-ERR no\r\n");
  else if (verb == "TOP") {
    const std::string text = messageText(number);
    peer.send(multiLine(text.substr(0, text.find("\r\n\r\n") + 4)));
  } else if (verb == "RETR") {
    if (record.commandsWaitingAtFirstRetrieval == 0)
      record.commandsWaitingAtFirstRetrieval = 1 + peer.linesWaiting(100);
    const std::string whole = multiLine(dotStuffed(messageText(number)));
    if (faults.cutInRetrieval == number) {
      peer.send(whole.substr(0, whole.size() / 2));
      return false;
    }
    if (faults.oversizedRetrieval == number) peer.send(multiLine(std::string(1024 * 1024, 'x') + "\r\n"));
    else peer.send(faults.refusedRetrievals.count(number) ? "-ERR no\r\n" : whole);
    if (faults.expiresRetrieved && !faults.refusedRetrievals.count(number)) retrieved.insert(number);
  } else if (verb == "DELE") {
    if (faults.cutAfterDeletions == deletionAnswers) return false;
    ++deletionAnswers;
    if (faults.refusedDeletions.count(number)) peer.send("-ERR no\r\n");
    else {
      marked.insert(number);
      peer.send("+OK\r\n");
    }
  } else if (verb == "QUIT") {
    record.deleted = marked;
    record.deleted.insert(retrieved.begin(), retrieved.end());
    peer.send("+OK bye\r\n");
    return false;
  } else peer.send("+OK\r\n");
  return true;
}

class PipelinedRunTest : public ::testing::Test {
 protected:
  // The subject and enemy lists are empty, so the one FriendList entry, which matches messages 1
  // and 6, separates the kept messages from the spam.
  void SetUp() override {
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    program.write("data/friendlist.txt", "friend.example\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "");
    program.state().ckTestMode.set(false);
  }

  // Runs the filter against a server with these faults; what the server committed comes back.
  ServerRecord runAgainst(const ServerFaults& faults) {
    auto record = std::make_shared<ServerRecord>();
    {
      ScriptServer server([faults, record](ScriptServer::Peer& peer) {
        std::set<int> marked, retrieved;
        int deletionAnswers = 0;
        peer.send("+OK ready\r\n");
        while (const auto line = peer.readLine())
          if (!answer(peer, *line, faults, *record, marked, deletionAnswers, retrieved)) return;
      });
      mailFilter(filterRunScope(program.state()),
                 [&server](const Settings&, int16_t) { return popMailboxOver(testing::popClientOf(server)); });
    }
    return *record;
  }

  // Every message is on the server or complete in the SpamBox, and no spam file is anything but complete.
  void expectNothingLost(const ServerRecord& record, const char* name, int messages = kMessages) {
    for (int n = 1; n <= messages; ++n) {
      const std::string file = "spam/uid-" + std::to_string(n) + ".txt";
      if (program.exists(file)) {
        EXPECT_EQ(program.read(file), messageText(n) + "\r\n") << name << " " << n;
      }
      if (record.deleted.count(n)) {
        EXPECT_TRUE(program.exists(file)) << name << " lost " << n;
      }
      EXPECT_FALSE(isFriend(n) && record.deleted.count(n)) << name << " " << n;
    }
  }
  Lines logged() { return testing::loggedMessages(program.state().log); }
  // Whether a line of the log from line `from` on says `text`.
  bool logHolds(const std::string& text, std::size_t from) {
    const Lines lines = logged();
    return std::find(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end(), text) != lines.end();
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
};

std::set<int> allSpam() {
  std::set<int> spam;
  for (int n = 1; n <= kMessages; ++n)
    if (!isFriend(n)) spam.insert(n);
  return spam;
}

TEST_F(PipelinedRunTest, ABrokenLineCommitsNothingAndKeepsEveryWrittenFileComplete) {
  // Message 1 is a friend, so RETR 2 is the first retrieval of spam and RETR 10 the last. The DELE
  // cut comes after three accepted deletions, which must not count either.
  const struct {
    const char* name;
    ServerFaults faults;
  } cases[] = {
      {"cut in the first RETR answer", cutInRetrieval(2)},
      {"cut in a middle RETR answer", cutInRetrieval(5)},
      {"cut in the last RETR answer", cutInRetrieval(10)},
      {"cut during the DELE answers", cutAfterDeletions(3)},
      {"cut in a RETR answer, one at a time", cutInRetrieval(5, false)},
      {"an answer beyond its size ends the session", oversizedRetrieval(5)},
  };
  for (const auto& c : cases) {
    // The cases share the same UIDLs, so a file left by the case before could pass for one written
    // in this case.
    QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    // The log runs on from case to case; this marks where the lines of this one begin.
    const std::size_t before = logged().size();
    const ServerRecord record = runAgainst(c.faults);
    EXPECT_TRUE(record.deleted.empty()) << c.name;
    expectNothingLost(record, c.name);
    const Lines lines = logged();
    EXPECT_EQ(lines.back().rfind("Mail filtered: ", 0), 0u) << c.name;
    // An empty optional differs from 2, so the DELE cut and the oversized answer are checked as
    // well. Just the cut in the first RETR answer is exempt.
    if (c.faults.cutInRetrieval != 2) {
      EXPECT_EQ(lines.end()[-2].rfind("**The POP3 session did not end cleanly: the ", 0), 0u) << c.name;
    }
    // The comparison works both ways: the line must be there for the oversized answer and absent
    // for each plain cut.
    EXPECT_EQ(logHolds("**The POP3 server sent more for a message than its size allows; the session was ended.", before),
              c.faults.oversizedRetrieval.has_value())
        << c.name;
  }
}

TEST_F(PipelinedRunTest, RefusedRetrievalsAndDeletionsLeaveJustThoseMessagesOnTheServer) {
  for (const bool pipelining : {true, false}) {
    QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    const std::size_t before = logged().size();
    const ServerRecord record = runAgainst(refusing({3, 8}, {5}, pipelining));
    std::set<int> expected = allSpam();
    for (const int kept : {3, 5, 8}) expected.erase(kept);
    EXPECT_EQ(record.deleted, expected) << pipelining;
    expectNothingLost(record, pipelining ? "pipelined" : "one at a time");
    const Lines lines = logged();
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{"**2 spam messages could not be copied to the SpamBox and stay on the server.",
                     "**The POP3 server refused to delete 1 spam message; it stays on the server and in the SpamBox.",
                     "Mail filtered: 4 msgs. 6 spam."}))
        << pipelining;
    EXPECT_EQ(std::count(lines.begin() + static_cast<long>(before), lines.end(), "Removing spam from s@junk.example"),
              6);
  }
}

TEST_F(PipelinedRunTest, CommandsGoAheadOnlyWhenTheServerOffersPipelining) {
  for (const bool pipelining : {true, false}) {
    QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    const ServerRecord record = runAgainst(refusing({}, {}, pipelining));
    EXPECT_EQ(record.deleted, allSpam()) << pipelining;
    expectNothingLost(record, pipelining ? "pipelined" : "one at a time");
    if (pipelining) EXPECT_GT(record.commandsWaitingAtFirstRetrieval, 1u) << "the other RETR commands are on their way";
    else EXPECT_EQ(record.commandsWaitingAtFirstRetrieval, 1u) << "one command at a time";
    EXPECT_EQ(logged().back(), "Mail filtered: 2 msgs. 8 spam.");
  }
}

// Spam is fetched while the listing still comes in; a listing that breaks off after some of it was copied commits
// nothing, keeps the copies complete, and says so.
TEST_F(PipelinedRunTest, AListingThatBreaksOffAfterSpamWasCopiedRemovesNothingAndSaysWhatWasCopied) {
  ServerFaults faults;
  faults.messages = 4100;
  faults.refusedHeaderBlock = 4050;
  const ServerRecord record = runAgainst(faults);
  EXPECT_TRUE(record.deleted.empty());
  expectNothingLost(record, "cut listing", faults.messages);
  const long copied = countSpamFiles(program.path("spam"));
  EXPECT_GT(copied, 0) << "the writers were at work during the listing";
  EXPECT_EQ(logged().back(), "**Cannot list the messages on the POP3 server: the listing broke off, so no mail was "
                             "removed; the " + std::to_string(copied) +
                                 " spam messages copied to the SpamBox stay on the server too.");
}

// On a server that deletes what a session retrieved (EXPIRE 0), test mode still removes nothing: the run copies its
// spam and ends without QUIT, and says so. Outside test mode the spam goes and the rest stays, since listing the
// headers (TOP) retrieves nothing; spam whose RETR was refused was not retrieved and holds nothing back.
TEST_F(PipelinedRunTest, AServerThatExpiresWhatIsRetrievedKeepsWhatTestModePromises) {
  ServerFaults faults;
  faults.expiresRetrieved = true;
  program.state().ckTestMode.set(true);
  const std::size_t before = logged().size();
  const ServerRecord testMode = runAgainst(faults);
  EXPECT_TRUE(testMode.deleted.empty());
  expectNothingLost(testMode, "test mode");
  for (const int spam : allSpam()) EXPECT_TRUE(program.exists("spam/uid-" + std::to_string(spam) + ".txt")) << spam;
  const Lines lines = logged();
  EXPECT_EQ(std::count(lines.begin() + static_cast<long>(before), lines.end(),
                       "**TEST MODE: Msg copied to SpamBox, not removed from InBox"),
            8);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"**The POP3 server deletes each message a session retrieved once the session ends (EXPIRE 0): the "
                   "run ended without QUIT, so the spam it retrieved stays on the server.",
                   "Mail filtered: 2 msgs. 8 spam."}));

  program.state().ckTestMode.set(false);
  faults.refusedRetrievals = {3};
  const ServerRecord filtering = runAgainst(faults);
  std::set<int> spamCopied = allSpam();
  spamCopied.erase(3);
  EXPECT_EQ(filtering.deleted, spamCopied);
  expectNothingLost(filtering, "test mode off");
  EXPECT_EQ(logged().end()[-2], "**1 spam message could not be copied to the SpamBox and stays on the server.");

  // A refused DELE leaves a retrieved message that the server would expire at QUIT: no QUIT goes out.
  faults.refusedRetrievals = {};
  faults.refusedDeletions = {5};
  const ServerRecord refused = runAgainst(faults);
  EXPECT_TRUE(refused.deleted.empty());
  expectNothingLost(refused, "a refused deletion");
  EXPECT_EQ(logged().end()[-2], "**The POP3 server deletes each message a session retrieved once the session ends "
                                "(EXPIRE 0), and it refused to delete 1 spam message: the run ended without QUIT, so "
                                "the 8 spam messages marked for deletion stay on the server too.");
}

}  // namespace
}  // namespace grelvane
