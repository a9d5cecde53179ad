// Whole filter runs against the rig's Dovecot, through the real mail client.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QDir>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/web_interface.h"
#include "filter/cutting_proxy.h"
#include "filter/mail_filter.h"
#include "filter/spam_restore.h"
#include "mail/spambox.h"
#include "support/event_wait.h"
#include "support/failing_disk.h"
#include "support/loopback_socket.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::MailRig;
using Lines = std::vector<std::string>;

// A message of exactly `size` bytes as the server counts them (CR LF line ends).
std::string sizedMessage(const std::string& from, const std::string& subject, std::size_t size) {
  // The head is measured after its line ends become CR LF, since that is how the server counts.
  // `size` must be at least the head's size plus 2, or the unsigned subtractions wrap.
  const std::string head = MailRig::withCrLf(MailRig::messageText(from, subject, ""));
  const std::size_t rest = size - head.size();
  // Two bytes are set aside for the last line's CR LF before dividing. With 201 bytes left this
  // gives one full line of 100 and a last one of 99 letters and CR LF; 201 / 100 would give two
  // full lines and a last length of -1, which wraps.
  const std::size_t fullLines = (rest - 2) / 100;
  std::string body;
  for (std::size_t k = 0; k < fullLines; ++k) body += std::string(98, 'x') + "\r\n";
  body += std::string(rest - fullLines * 100 - 2, 'y') + "\r\n";
  return head + body;
}

std::string smallMessage(const std::string& from, const std::string& subject) {
  return MailRig::withCrLf(MailRig::messageText(from, subject));
}

class FilterRunTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns here like a normal call, so it has to be
    // checked before the mailbox user is used.
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    // The entries mix letter cases and hold non-ASCII letters on purpose: they match the senders
    // below only if both sides are decoded and folded.
    program.write("data/friendlist.txt", "friend.example\r\nJ\xC3\x9CRGEN\r\nS\xC3\xB6ldner\r\n");
    program.write("data/subjectlist.txt", "quarterly report\r\npr\xC3\xBC" "fung\r\n");
    program.write("data/enemylist.txt", "buddy@\r\nBIGSPAM.example\r\n");
    AppState& state = program.state();
    state.settings.POP_SERVER = rig().popServer();
    state.settings.POP_ACCOUNT = user.name;
    state.settings.POP_PASSWORD = user.password;
    // With this value the limit lies at 157200 bytes, the size the first test below probes from
    // both sides.
    state.settings.MAX_SPAM_SIZE = 150;
  }

  void run() { mailFilter(filterRunScope(program.state())); }
  // Takes an index from loggedCount(), not a text offset. The min keeps the range valid if the log
  // holds fewer lines than that.
  Lines messagesSince(std::size_t first) {
    const Lines all = testing::loggedMessages(program.state().log);
    return Lines(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
  }
  std::size_t loggedCount() { return testing::loggedMessages(program.state().log).size(); }
  // UIDL -> whole text of every message on the server now.
  std::map<std::string, std::string> serverTexts() {
    std::map<std::string, std::string> texts;
    for (const auto& message : rig().serverMessages(user)) texts[message.uidl] = message.text;
    return texts;
  }
  // The order of a directory_iterator is unspecified, so the names are sorted; expected lists must
  // be sorted as well.
  std::vector<std::string> spamFileNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(program.path("spam")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every spam file must hold a server message's whole text and CR LF.
  void expectCompleteSpamFiles(const std::map<std::string, std::string>& texts) {
    // The failing ASSERT leaves only this helper, not the test that called it. `texts` has to be
    // read before a run that may delete the messages, and an empty spam folder passes, so callers
    // check the number of files themselves.
    for (const std::string& file : spamFileNames()) {
      const std::string uidl = spamNameOf(file);
      ASSERT_TRUE(texts.count(uidl)) << file;
      EXPECT_EQ(program.read("spam/" + file), texts.at(uidl) + "\r\n") << file;
    }
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
};

// The decision table itself is the unit test's (mail_filter_test); here the texts and sizes the real server
// and client report must reach it.
TEST_F(FilterRunTest, ALiveRunRemovesSpamAndKeepsWhatTheListsAndTheSizeLetThrough) {
  struct Case {
    std::string text;
    bool spam;
  } cases[] = {
      {smallMessage("Ann <ann@friend.example>", "hello"), false},
      {smallMessage("=?UTF-8?Q?J=C3=BCrgen?= <j@other.example>", "hallo"), false},  // a decoded, folded friend
      {smallMessage("Spammer <s@junk.example>", "Buy now"), true},
      {sizedMessage("x@other.example", "exactly at the limit", 157200), true},
      {sizedMessage("x@other.example", "one byte over", 157201), false},
      // Mail programs split long names and subjects into several encoded words: each keeps its text.
      {smallMessage("=?UTF-8?B?QW5uYSA=?=\n =?UTF-8?B?U8O2bGRuZXI=?= <a@other.example>", "hallo"), false},
      {smallMessage("x@other.example", "=?utf-8?B?VMOkZ2xpY2hlIA==?= =?utf-8?B?UHLDvGZ1bmc=?="), false},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.text);
  rig().deliver(user, texts);
  const auto before = serverTexts();
  const auto uidls = rig().serverUidls(user);
  ASSERT_EQ(uidls.size(), std::size(cases));
  // Proves that the server counts the message as sizedMessage does; otherwise the cases at the
  // limit would miss it by a few bytes.
  ASSERT_EQ(before.at(uidls[3]).size(), 157200u);

  program.state().ckTestMode.set(false);
  const std::size_t first = loggedCount();
  run();

  EXPECT_EQ(messagesSince(first), (Lines{"Removing spam from Spammer <s@junk.example>",
                                         "Removing spam from x@other.example", "Mail filtered: 5 msgs. 2 spam."}));
  // Splits the UIDLs by the expected verdict. `kept` stays in the server's order, while the spam
  // names are sorted to match spamFileNames(). The summary's 5 and 2 are the kept messages and the
  // spam of the seven delivered.
  Lines kept, spamFiles;
  for (std::size_t k = 0; k < std::size(cases); ++k)
    (cases[k].spam ? spamFiles : kept).push_back(cases[k].spam ? uidls[k] + ".txt" : uidls[k]);
  std::sort(spamFiles.begin(), spamFiles.end());
  EXPECT_EQ(rig().serverUidls(user), kept);
  EXPECT_EQ(spamFileNames(), spamFiles);
  expectCompleteSpamFiles(before);
  EXPECT_EQ(program.state().trayTip(), " Grelvane - 5 msgs. 2 spam.");
}

// The files of a run are in place but cannot reach the disk: the sync before QUIT fails, so no QUIT goes out and
// the server keeps every message, although each was marked for deletion. In a longer run the failure comes out
// in a sync of the run's batches, in the background, long before the end: the sync before QUIT fails all the same.
TEST_F(FilterRunTest, ASyncThatFailsSendsNoQuitAndTheServerKeepsEveryMessage) {
  // Messages of 120 KB: 30 outgrow the failing disk's 2 MB, 60 outgrow a batch of the run's background syncs too.
  for (const int messages : {30, 60}) {
    SCOPED_TRACE(std::to_string(messages) + " messages");
    rig().resetMailbox(user);
    std::vector<std::string> texts;
    for (int k = 0; k < messages; ++k)
      texts.push_back(sizedMessage("s@junk.example", "offer " + std::to_string(k), 120000));
    rig().deliver(user, texts);
    const auto before = serverTexts();
    const testing::FailingDisk disk(program.path("spam"), program.root());
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();

    program.state().ckTestMode.set(false);
    const std::size_t first = loggedCount();
    run();
    const Lines lines = messagesSince(first);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "**The SpamBox folder could not be synced: the " + std::to_string(messages) +
                                           " spam messages marked for deletion stay on the server.");
    EXPECT_EQ(serverTexts(), before);
  }
}

// The provider's verdict sits at the top; the forger's own passing header lies below it.
TEST_F(FilterRunTest, AForgedFriendIsCaughtOnlyWithTheFriendCheckOn) {
  // The topmost header says fail for the very domain that is on the friend list, and the pass
  // below it must not count. The tab continues the first header on a second line.
  const std::string forged = "Authentication-Results: mx.test.local; spf=softfail smtp.mailfrom=friend.example;\n"
                             "\tdmarc=fail (p=reject) header.from=friend.example\n"
                             "Authentication-Results: mx.test.local; dmarc=pass header.from=friend.example\n" +
                             MailRig::messageText("Bank <service@friend.example>", "Verify your account");
  const std::string real = "Authentication-Results: mx.test.local; dkim=pass header.d=friend.example;\n"
                           " dmarc=pass header.from=friend.example\n" +
                           MailRig::messageText("Ann <ann@friend.example>", "hello");
  // The mailbox is refilled for each setting, so both runs see the same two messages. With the
  // check off both are kept as friends and no verdict is logged; with it on only the forged one
  // goes.
  for (const bool on : {false, true}) {
    rig().resetMailbox(user);
    rig().deliver(user, {MailRig::withCrLf(forged), MailRig::withCrLf(real)});
    const auto uidls = rig().serverUidls(user);
    program.state().settings.FRIEND_NEEDS_AUTH = on;
    program.state().ckTestMode.set(false);
    const std::size_t first = loggedCount();
    run();
    if (on) {
      EXPECT_EQ(messagesSince(first),
                (Lines{"FriendList match not trusted (dmarc=fail for friend.example): Bank <service@friend.example>",
                       "Removing spam from Bank <service@friend.example>",
                       "FriendList match trusted (dmarc=pass for friend.example): Ann <ann@friend.example>",
                       "Mail filtered: 1 msgs. 1 spam."}));
      EXPECT_EQ(rig().serverUidls(user), Lines{uidls[1]});
    } else {
      EXPECT_EQ(messagesSince(first), Lines{"Mail filtered: 2 msgs. 0 spam."});
      EXPECT_EQ(rig().serverUidls(user), uidls);
    }
  }
}

// The restore goes through the rig's Postfix, which puts trace fields on top of each message.
TEST_F(FilterRunTest, ARestoredMessageStaysInTheInbox) {
  // Built by hand with no Message-ID header, so recognising the restored message cannot depend on
  // one in the text that was delivered.
  const std::string withoutId = "From: s@junk.example\r\nTo: " + user.address + "\r\nSubject: no id\r\n\r\nHi.\r\n";
  rig().deliver(user, {smallMessage("t@junk.example", "offer"), withoutId});
  program.state().ckTestMode.set(false);
  run();
  ASSERT_TRUE(rig().serverUidls(user).empty());
  ASSERT_EQ(spamFileNames().size(), 2u);

  AppState& state = program.state();
  state.settings.EMAIL_ADDRESS = user.address;
  state.settings.SMTP_SERVER = rig().smtpServer();
  state.settings.SMTP_USER = user.name;
  state.settings.SMTP_PASSWORD = user.password;
  // The names are read once, before the loop starts, so a change in the folder during a restore
  // does not disturb it.
  for (const std::string& file : spamFileNames())
    spamRestore(program.path("spam/" + file), BatchContext{state.settings, state.folder, state.log, 10});
  // A message accepted over SMTP reaches the mailbox some time later; the next run must not start
  // before both have arrived.
  ASSERT_TRUE(rig().waitForMessageCount(user, 2));
  const auto uidls = rig().serverUidls(user);

  const std::size_t first = loggedCount();
  run();
  Lines lines = messagesSince(first);
  // The summary is left out of the sort because it must stay the last line.
  std::sort(lines.begin(), lines.end() - 1);  // the restores may arrive in either order
  EXPECT_EQ(lines, (Lines{"Restored earlier: s@junk.example", "Restored earlier: t@junk.example",
                          "Mail filtered: 2 msgs. 2 spam."}));
  EXPECT_EQ(rig().serverUidls(user), uidls);
}

TEST_F(FilterRunTest, TestModeCopiesSpamAndTheNextRunCopiesItAgainAsTheNewestFile) {
  rig().deliver(user, {smallMessage("Ann <ann@friend.example>", "hello"), smallMessage("s@junk.example", "offer")});
  // The settings start in test mode, which this test relies on: the spam stays in the inbox and
  // the second run meets it again.
  ASSERT_TRUE(program.state().ckTestMode.isOn());
  const std::size_t first = loggedCount();
  run();
  EXPECT_EQ(messagesSince(first),
            (Lines{"Removing spam from s@junk.example", "**TEST MODE: Msg copied to SpamBox, not removed from InBox",
                   "Mail filtered: 1 msgs. 1 spam."}));
  EXPECT_EQ(rig().serverUidls(user).size(), 2u);
  expectCompleteSpamFiles(serverTexts());

  // Sets the first run's copy 5 seconds back and other.txt 4 seconds back. Unless the second run
  // writes the copy again, other.txt would be the newest file and come first in the snapshot.
  const auto older = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5);
  for (const auto& entry : std::filesystem::directory_iterator(program.path("spam")))
    std::filesystem::last_write_time(entry.path(), older);
  program.write("spam/other.txt", smallMessage("o@junk.example", "older spam"));
  std::filesystem::last_write_time(program.path("spam/other.txt"), older + std::chrono::seconds(1));
  run();
  // The inbox holds one spam message, yet the summary says 2: other.txt is counted too, so the
  // number tells what the SpamBox holds and not what this run found.
  EXPECT_EQ(messagesSince(first).back(), "Mail filtered: 1 msgs. 2 spam.");
  SpamboxSnapshot snapshot;
  ASSERT_TRUE(snapshot.load(program.path("spam")));
  ASSERT_EQ(snapshot.count(), 2);
  EXPECT_EQ(snapshot.name(0), rig().serverUidls(user).at(1));
  EXPECT_EQ(snapshot.name(1), "other");
}

// Dovecot can be told per user to build UIDLs with a slash; such a message never names a file.
TEST_F(FilterRunTest, SpamWhoseUidlHoldsASlashStaysOnTheServer) {
  const std::string userFile = rig().folder() + "/dovecot/users/" + user.name;
  std::string line;
  // The temporary stream is closed at the end of this statement, before the next one opens the
  // same file for writing and truncates it.
  std::getline(std::ifstream(userFile), line);
  const std::string separator = line.ends_with(":") ? "" : " ";  // extra fields are separated by blanks
  // The stream writes both percent signs. Dovecot expands variables in the field itself, and %%
  // leaves the single one that the UIDL format needs.
  std::ofstream(userFile) << line << separator << "userdb_pop3_uidl_format=%%08Xu/%%08Xv\n";
  rig().deliver(user, {smallMessage("s@junk.example", "offer"), smallMessage("t@junk.example", "offer")});
  const auto uidls = rig().serverUidls(user);
  ASSERT_EQ(uidls.size(), 2u);
  // Checks that the setting took effect, so a failure in the rig is not mistaken for one in the
  // filter.
  ASSERT_NE(uidls[0].find('/'), std::string::npos);

  program.state().ckTestMode.set(false);
  const std::size_t first = loggedCount();
  run();
  // Each message is named in a line of its own before the total, and both count as kept in the
  // summary: 2 msgs. 0 spam.
  const std::string stays = " stays on the server: its UIDL cannot name a spam file.";
  EXPECT_EQ(messagesSince(first),
            (Lines{"**Spam from s@junk.example" + stays, "**Spam from t@junk.example" + stays,
                   "**2 spam messages could not be copied to the SpamBox and stay on the server.",
                   "Mail filtered: 2 msgs. 0 spam."}));
  EXPECT_EQ(rig().serverUidls(user), uidls);
  EXPECT_TRUE(spamFileNames().empty());
}

// The line drops while the spam is being fetched (the fetches go out ahead, pipelined): whatever was marked for
// deletion stays on the server (the session never ended cleanly), every spam file written is complete, and the
// next run finishes the job.
TEST_F(FilterRunTest, ALineDroppedInTheMiddleOfARunLosesNoMail) {
  // At about 60 KB a message, 30000 bytes fall in the first fetch, 150000 in the third (120 to 180
  // KB) and 220000 in the fourth (180 to 240 KB). All lie below the 240042 bytes of the four spam
  // messages, so no run can fetch them all before the cut.
  const struct {
    const char* name;
    std::size_t cutAfter;  // bytes from the server; each spam message is about 60 KB
  } cases[] = {{"in the first fetch", 30000}, {"in the third fetch", 150000}, {"in the last fetch", 220000}};
  for (const auto& c : cases) {
    rig().resetMailbox(user);
    QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    // The friend's message is delivered first, so uidls[0] is the one that must be left after the
    // second run.
    std::vector<std::string> texts{smallMessage("Ann <ann@friend.example>", "hello")};
    for (int k = 0; k < 4; ++k)
      texts.push_back(sizedMessage("s" + std::to_string(k) + "@junk.example", "offer", 60000 + 7 * k));
    rig().deliver(user, texts);
    const auto before = serverTexts();
    const auto uidls = rig().serverUidls(user);
    {
      // The proxy lives only in this block; its destructor ends the relay thread before the
      // checks, and the second run goes straight to the server.
      testing::CuttingProxy proxy(rig().popPort(), c.cutAfter);
      program.state().settings.POP_SERVER = rig().host() + ":" + std::to_string(proxy.port());
      program.state().ckTestMode.set(false);
      run();
      // The proxy counts bytes anew for each connection, so a second cut would mean that the run
      // had connected again and hit the limit once more.
      EXPECT_EQ(proxy.cuts(), 1) << c.name;
    }
    EXPECT_EQ(rig().serverUidls(user), uidls) << c.name;
    // Four files would mean that the cut came too late to interrupt anything.
    EXPECT_LT(spamFileNames().size(), 4u) << c.name;
    expectCompleteSpamFiles(before);

    program.state().settings.POP_SERVER = rig().popServer();
    run();
    // The second run deletes all four messages, those whose files the broken run had already
    // written included, and ends with one file for each.
    EXPECT_EQ(rig().serverUidls(user), Lines{uidls[0]}) << c.name;
    EXPECT_EQ(spamFileNames().size(), 4u) << c.name;
    expectCompleteSpamFiles(before);
  }
}

// Pages asked for in a loop on a thread of their own, from the real listener; each must show the FriendList.
class PageLoop {
 public:
  PageLoop(uint16_t port, std::string path) {
    thread_ = std::thread([this, port, path] {
      // Each pass uses a new connection and reads until the server closes it. A failed connection
      // gives an empty answer and so counts as wrong.
      while (!stop_) {
        const int fd = testing::connectToLoopback(port);
        const std::string request = "GET " + path + " HTTP/1.1\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
          answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        ++(answer.find("friend.example") != std::string::npos ? right_ : wrong_);
      }
      // Set after the last page is finished, so stop() can tell when joining will no longer block.
      done_ = true;
    });
  }
  // A test may have called stop() already; the joinable() check in it makes the second call
  // harmless.
  ~PageLoop() { stop(); }
  // The event loop answers the page under way meanwhile.
  void stop() {
    // The web interface answers on the event loop of the calling thread. Joining at once would
    // block that loop while the page thread waits in recv for its answer, and neither would go on.
    stop_ = true;
    testing::runEventsUntil([this] { return done_.load(); });
    if (thread_.joinable()) thread_.join();
  }
  int right() const { return right_; }
  int wrong() const { return wrong_; }

 private:
  std::atomic<bool> stop_{false}, done_{false};
  std::atomic<int> right_{0}, wrong_{0};
  std::thread thread_;
};

TEST_F(FilterRunTest, ARunBesidePagesInALoopLogsTheLinesOfAQuietRunAndEveryPageIsRight) {
  std::vector<std::string> texts;
  for (int k = 0; k < 120; ++k)
    texts.push_back(smallMessage(k % 3 ? "Offer " + std::to_string(k) + " <s@junk.example>" : "ann@friend.example",
                                 "Message " + std::to_string(k)));
  rig().deliver(user, texts);
  AppState& state = program.state();
  ASSERT_TRUE(state.ckTestMode.isOn()) << "test mode keeps the mailbox for the second run";
  testing::installTemplates(program.path("data"));
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));
  state.settings.listenPort = port;
  WebInterface web(state);
  web.listenerStart();
  // The port may have been taken meanwhile by another test: the line that says so is logged now, not in a run.
  QCoreApplication::sendPostedEvents();
  state.web.begin();
  connectFilterRun(state);
  // The run's lines, without those of the web requests between them.
  const auto runLines = [&](PageLoop* pages) {
    const std::size_t mark = state.log.windowText().size();
    bool ended = false;
    state.filterOnRequest([&ended] { ended = true; });
    EXPECT_TRUE(testing::runEventsUntil([&] { return ended; }, 60000));
    if (pages) pages->stop();
    Lines lines;
    for (const std::string& line : testing::loggedMessages(state.log, mark))
      if (!line.ends_with(" request complete!")) lines.push_back(line);
    return lines;
  };
  const Lines quiet = runLines(nullptr);
  PageLoop pages(static_cast<uint16_t>(state.listeningPort()), "/displayfriendlist.htm?s=" + state.web.sessionId);
  const Lines busy = runLines(&pages);
  std::printf("%d pages answered during a run of %zu messages\n", pages.right() + pages.wrong(), texts.size());
  EXPECT_EQ(busy, quiet);
  EXPECT_EQ(quiet.back(), "Mail filtered: 40 msgs. 80 spam.");
  EXPECT_GT(pages.right(), 0);
  EXPECT_EQ(pages.wrong(), 0);
  EXPECT_EQ(program.read("Grelvane.log"), state.log.windowText());
}

}  // namespace
}  // namespace grelvane
