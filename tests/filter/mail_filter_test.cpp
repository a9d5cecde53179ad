/*
 * Checks what a filter run decides, logs, copies and deletes, with a FakeServer standing in for
 * the mail connection. A test writes the three lists into a temporary program folder, fills the
 * server's messages or switches one of its operations to fail, then runs the filter and compares
 * the log, the spam folder and the server's record of deletions. Test mode is on at the start, so
 * a test that expects deletions must switch it off first. Two tests go through the program's run
 * request instead, which needs the event loop to finish. The rules for the tray tip's length and
 * for message size are tested on their own.
 */
#include "filter/mail_filter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <set>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "filter/fake_mailbox.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::FakeServer;
using testing::loggedMessages;
using Lines = std::vector<std::string>;

// The field holds 63 bytes, and a character that does not fit whole is dropped whole. With 62
// bytes of fill, the two bytes of ß would make 64, so the tip ends after the fill; with 60 bytes,
// the three of € end exactly at 63 and just the "!" is lost.
TEST(TrayTip, ALongTipIsCutToTheFieldNeverInsideACharacter) {
  const std::string fill(62, 'x');
  struct Case {
    std::string tip, shown;
  } cases[] = {
      {fill + "y", fill + "y"},                          // exactly the field
      {fill + "yz", fill + "y"},                         // one byte too many
      {fill + "\xC3\x9F", fill},                         // ß would be cut after its first byte
      {fill.substr(1) + "\xE2\x82\xAC", fill.substr(1)},  // € after its second byte
      {fill + "\xF0\x9F\x93\xA7", fill},                 // a four-byte character
      {fill.substr(2) + "\xE2\x82\xAC!", fill.substr(2) + "\xE2\x82\xAC"},  // a whole character fits
  };
  for (const Case& c : cases) EXPECT_EQ(fitTipField(c.tip), c.shown) << c.tip.size();
}

// The size is divided by 1048 and must exceed the limit to count as big: 150 * 1048 = 157200 is
// still within it, 157201 is not. Near 30000 single precision moves in steps of about 0.002, so
// one byte more (0.00095) rounds away, while 20 bytes more (0.019) do not.
TEST(SizeRule, KilobytesOf1048BytesInSinglePrecision) {
  struct Case {
    int32_t size;
    int16_t maxKb;
    bool big;
  } cases[] = {
      {157200, 150, false}, {157201, 150, true}, {0, 10, false}, {10481, 10, true},
      {31440001, 30000, false},  // 30000.00095 is 30000 in single precision
      {31440020, 30000, true},
  };
  for (const Case& c : cases) EXPECT_EQ(isBigMessage(c.size, c.maxKb), c.big) << c.size << " " << c.maxKb;
}

class MailFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    // The subject and enemy lists are empty but present: an empty file is a usable list, a missing
    // one ends the run. The FriendList needs its eight bytes for a run to begin.
    setLists("friend.example\r\n", "", "");
  }
  void setLists(const std::string& friends, const std::string& subjects, const std::string& enemies) {
    program.write("data/friendlist.txt", friends);
    program.write("data/subjectlist.txt", subjects);
    program.write("data/enemylist.txt", enemies);
  }
  // Calls the filter directly, so the run is over when this returns and the test can look at its
  // results without an event loop.
  void run() { mailFilter(filterRunScope(state()), server.opener()); }
  AppState& state() { return program.state(); }
  Lines messages() { return loggedMessages(state().log); }
  // `first` is a count of lines taken earlier; the cap keeps the iterator inside the log if it is
  // larger than what is there now.
  Lines messagesSince(std::size_t first) {
    const Lines all = messages();
    return Lines(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
  }
  // With fewer than `count` lines logged this returns all of them, so a comparison fails with the
  // real lines shown and the subtraction cannot wrap around.
  Lines lastMessages(std::size_t count) {
    const std::size_t all = messages().size();
    return messagesSince(all < count ? 0 : all - count);
  }
  std::string spamFile(const std::string& uidl) { return program.read("spam/" + uidl + ".txt"); }
  // The Inbox as the last page listed it, for the count in the navigation.
  void inboxListed(int count) {
    state().inbox.store(InboxListing{true, std::vector<MailMessage>(static_cast<std::size_t>(count))});
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  FakeServer server;
};

// An enemy match wins over a friend, a subject and the size; without one, any of those three keeps
// the message, and the rest is spam. So "friend-enemy" goes although "buddy@" is a friend, and
// "big-enemy" goes at 400000 bytes, while "over-limit" stays with 157201.
TEST_F(MailFilterTest, FriendsSubjectsAndBigMailStayEnemiesAndTheRestAreRemoved) {
  // Entries match anywhere in the text and in any case: "quarterly REPORT" finds "Re: Quarterly
  // Report 3". The blank lines are there for the "blanks" message, whose sender and subject
  // contain runs of spaces that such an entry would otherwise find.
  setLists("Friend.Example\r\n  \r\nbuddy@\r\n", "quarterly REPORT\r\n", "   \r\nSPAMMER.example\r\n");
  struct Case {
    std::string uidl, from, subject;
    int32_t size;
    bool spam;
  } cases[] = {
      {"friend", "Ann <ann@friend.example>", "hi", 0, false},
      {"friend-cased", "Bob <BOB@FRIEND.EXAMPLE>", "hi", 0, false},
      {"subject", "x@elsewhere.example", "Re: Quarterly Report 3", 0, false},
      {"nothing", "x@elsewhere.example", "buy now", 0, true},
      {"at-limit", "x@elsewhere.example", "big", 157200, true},
      {"over-limit", "x@elsewhere.example", "big", 157201, false},
      {"big-enemy", "y@mail.spammer.example", "big", 400000, true},
      {"friend-enemy", "buddy@mail.SPAMMER.EXAMPLE", "hi", 0, true},
      {"subject-enemy", "z@spammer.example", "quarterly report", 0, true},
      {"blanks", "a   b", "   ", 0, true},  // a blank list line never matches
  };
  // No limit is set here, so the two cases around 157200 bytes also pin the default of 150.
  for (const Case& c : cases) server.messages.push_back(FakeServer::message(c.uidl, c.from, c.subject, c.size));
  state().ckTestMode.set(false);
  run();
  Lines spam, kept;
  for (const Case& c : cases) (c.spam ? spam : kept).push_back(c.uidl);
  // The deletions must come in the order of the listing, not just be the same set.
  EXPECT_EQ(server.deleted, spam);
  EXPECT_EQ(server.remainingUidls(), kept);
  for (const Case& c : cases) {
    if (!c.spam) continue;
    // The spam file is the message as fetched plus one CR LF at its end.
    EXPECT_EQ(spamFile(c.uidl), FakeServer::message(c.uidl, c.from, c.subject, c.size).wholeText + "\r\n");
  }
}

TEST_F(MailFilterTest, LiveRunLogsEachRemovalAndSummarisesTheWholeSpamBox) {
  // The summary's spam figure counts the .txt files in the folder, not this run's finds: 5 older
  // files and 3 new ones make 8, and the .eml file is left out. The other figure is what stays in
  // the mailbox, 10 - 3 = 7.
  for (int k = 0; k < 5; ++k) program.write("spam/older" + std::to_string(k) + ".txt", "From: o\r\n\r\n");
  program.write("spam/not-spam.eml", "");
  for (int k = 0; k < 10; ++k) {
    const bool spam = k % 4 == 1;  // 1, 5, 9
    server.messages.push_back(FakeServer::message("u" + std::to_string(k),
                                                  spam ? "Spam " + std::to_string(k) + " <s@junk.example>"
                                                       : "f@friend.example",
                                                  "s"));
  }
  // A sender of blanks only is logged as "<no name>"; u9 matches no friend and is removed like the
  // other two.
  server.messages[9].from = "  ";
  state().ckTestMode.set(false);
  state().filterMinutes = 12;
  inboxListed(10);
  const std::size_t before = messages().size();
  run();
  EXPECT_EQ(messagesSince(before),
            (Lines{"Removing spam from Spam 1 <s@junk.example>", "Removing spam from Spam 5 <s@junk.example>",
                   "Removing spam from <no name>", "Mail filtered: 7 msgs. 8 spam."}));
  EXPECT_EQ(state().trayTip(), " Grelvane - 7 msgs. 8 spam.");
  EXPECT_EQ(server.deleted, (Lines{"u1", "u5", "u9"}));
  // A run that got as far as the server starts the minute count again.
  EXPECT_EQ(state().filterMinutes, 0);
  EXPECT_EQ(server.sessions, 1);
  EXPECT_FALSE(state().inbox.listedCount()) << "the listing's count no longer holds";
}

// The first run copies s1, the second finds the same text under that name and writes nothing new,
// and the third finds other text there and takes the next free name, s1-2.txt. Nothing is deleted
// in any of them.
TEST_F(MailFilterTest, TestModeCopiesSpamAndLeavesItOnTheServer) {
  ASSERT_TRUE(state().ckTestMode.isOn());
  server.messages = {FakeServer::message("s1", "Junk <j@junk.example>", "offer"),
                     FakeServer::message("f1", "f@friend.example", "hello")};
  inboxListed(2);
  run();
  // The listing's count is kept here, whereas a live run that deletes mail drops it.
  EXPECT_EQ(state().inbox.listedCount(), 2) << "nothing left the server";
  const std::size_t firstRun = messages().size();
  EXPECT_EQ(lastMessages(3),
            (Lines{"Removing spam from Junk <j@junk.example>",
                   "**TEST MODE: Msg copied to SpamBox, not removed from InBox", "Mail filtered: 1 msgs. 1 spam."}));
  EXPECT_TRUE(server.deleted.empty());
  EXPECT_EQ(spamFile("s1"), server.messages[0].wholeText + "\r\n");

  const std::string firstCopy = spamFile("s1");
  run();
  // The spam is logged and summarised again even though its file was already there.
  EXPECT_EQ(messages().size(), firstRun + 3);
  EXPECT_EQ(spamFile("s1"), firstCopy);
  EXPECT_FALSE(program.exists("spam/s1-2.txt"));  // the same text again is the same file

  server.messages[0].wholeText += "second copy\r\n";  // the server gave the UIDL out again
  run();
  EXPECT_EQ(spamFile("s1"), firstCopy);
  EXPECT_EQ(program.read("spam/s1-2.txt"), server.messages[0].wholeText + "\r\n");
  EXPECT_TRUE(server.deleted.empty());
}

// Mail is deleted only once its copy is in the spam folder. Five UIDLs cannot name a file: three
// with a slash, a backslash or just "..", an empty one, and one that is not valid UTF-8. With
// "gone", whose fetch fails, that makes the 6 that stay; "x.TXT" and "good" are copied and
// deleted.
TEST_F(MailFilterTest, SpamWithoutASpamFileStaysOnTheServerAndIsReported) {
  server.messages = {FakeServer::message("a/b", "j@junk.example", "1"), FakeServer::message("..", "j@junk.example", "2"),
                     FakeServer::message("c\\d", "j@junk.example", "3"), FakeServer::message("", "", "4"),
                     FakeServer::message("x.TXT", "j@junk.example", "5"),  // stored as x.TXT.txt
                     FakeServer::message("gone", "j@junk.example", "6"),
                     FakeServer::message("\xC0\xAF", "j@junk.example", "7"),
                     FakeServer::message("good", "j@junk.example", "8")};
  server.unfetchable = {"gone"};
  state().ckTestMode.set(false);
  const std::size_t before = messages().size();
  run();
  const std::string noName = "**Spam from j@junk.example stays on the server: its UIDL cannot name a spam file.";
  // "gone" has no line of its own; it shows up in the total of 6 alone.
  EXPECT_EQ(messagesSince(before),
            (Lines{noName, noName, noName,
                   "**Spam from <no name> stays on the server: its UIDL cannot name a spam file.",
                   "Removing spam from j@junk.example", noName, "Removing spam from j@junk.example",
                   "**6 spam messages could not be copied to the SpamBox and stay on the server.",
                   "Mail filtered: 6 msgs. 2 spam."}));
  EXPECT_EQ(server.deleted, (Lines{"x.TXT", "good"}));
  // Hidden files are listed too, so a leftover with a leading dot would fail the test.
  EXPECT_EQ(QDir(QString::fromStdString(program.path("spam"))).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"good.txt", "x.TXT.txt"}));
  EXPECT_FALSE(program.exists("a/b.txt"));
}

// Whatever did not take effect on the server is said in a "**" line before the summary, which stays as it was.
TEST_F(MailFilterTest, DeletionsThatDidNotTakeEffectAreReported) {
  // In both cases the copies are written before the server refuses, so the summary says 3 spam and
  // 0 others although mail stays behind. A refused DELE affects s2 and s3 alone; a refused QUIT
  // undoes all three, because POP3 carries out deletions when the session ends with QUIT.
  const struct {
    const char* name;
    std::set<std::string> undeletable;
    bool quitWorks;
    Lines deleted;
    std::string line;
  } cases[] = {
      {"refused DELE", {"s2", "s3"}, true, {"s1"},
       "**The POP3 server refused to delete 2 spam messages; they stay on the server and in the SpamBox."},
      {"refused QUIT", {}, false, {},
       "**The POP3 session did not end cleanly: the 3 spam messages marked for deletion stay on the server."},
  };
  for (const auto& c : cases) {
    // The server is new for each case but the spam folder is shared. The second case brings the
    // same UIDLs and texts, so it finds its three files in place and the count stays 3.
    FakeServer fresh;
    fresh.messages = {FakeServer::message("s1", "j@junk.example", "1"), FakeServer::message("s2", "j@junk.example", "2"),
                      FakeServer::message("s3", "j@junk.example", "3")};
    fresh.undeletable = c.undeletable;
    fresh.quitWorks = c.quitWorks;
    state().ckTestMode.set(false);
    mailFilter(filterRunScope(state()), fresh.opener());
    EXPECT_EQ(fresh.deleted, c.deleted) << c.name;
    EXPECT_EQ(lastMessages(2), (Lines{c.line, "Mail filtered: 0 msgs. 3 spam."})) << c.name;
  }
}

// Two messages of one UIDL: the run acts on the listed message it judged, never on its namesake.
TEST_F(MailFilterTest, ADuplicateUidlFetchesTheMessageThatWasJudged) {
  // Ann's message comes first, so a fetch by UIDL alone would put her text into the file; the test
  // expects the text of the second.
  server.messages = {FakeServer::message("dup", "Ann <ann@friend.example>", "hello"),
                     FakeServer::message("dup", "j@junk.example", "offer")};
  state().ckTestMode.set(false);
  run();
  EXPECT_EQ(spamFile("dup"), server.messages[1].wholeText + "\r\n");
  EXPECT_EQ(lastMessages(2), (Lines{"Removing spam from j@junk.example", "Mail filtered: 1 msgs. 1 spam."}));
}

// With no folder to copy into, the message is counted as staying: 1 msgs, 0 spam.
TEST_F(MailFilterTest, NoSpamFolderMeansNothingIsDeleted) {
  QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
  server.messages = {FakeServer::message("s1", "j@junk.example", "offer")};
  state().ckTestMode.set(false);
  run();
  EXPECT_TRUE(server.deleted.empty());
  EXPECT_EQ(messages().back(), "Mail filtered: 1 msgs. 0 spam.");
}

// "abcde" with its CR LF is 7 bytes, one short of the minimum. An empty and a missing file end
// with the same line, and a run that stops here neither opens a session nor touches the minute
// count.
TEST_F(MailFilterTest, AFriendListUnderEightBytesStopsBeforeTheLogOn) {
  for (const std::string& friends : {std::string("abcde\r\n"), std::string()}) {
    program.write("data/friendlist.txt", friends);
    state().filterMinutes = 7;
    run();
    EXPECT_EQ(messages().back(), "You need to set up your FriendList first!");
    EXPECT_EQ(state().filterMinutes, 7);
  }
  QFile::remove(QString::fromStdString(program.path("data/friendlist.txt")));
  run();
  EXPECT_EQ(messages().back(), "You need to set up your FriendList first!");
  EXPECT_EQ(server.sessions, 0);
}

// The minute count goes back to 0 although nothing was filtered, so the next try comes after a
// full interval; the 30 in the line is CHECK_MIN. The tray tip keeps the figures of the last run.
TEST_F(MailFilterTest, AFailedLogOnBeepsAndLogsTheRetryInterval) {
  testing::BeepCounter beeps;
  server.logonWorks = false;
  state().settings.CHECK_MIN = 30;
  state().filterMinutes = 30;
  const std::string tipBefore = state().trayTip();
  run();
  EXPECT_EQ(beeps.beeps, 1);
  EXPECT_EQ(messages().back(), "**Cannot log onto POP3 server. Will try again in 30 mins.");
  EXPECT_EQ(state().filterMinutes, 0);
  EXPECT_EQ(state().trayTip(), tipBefore);
}

TEST_F(MailFilterTest, AListThatCannotBeUsedEndsTheRunBeforeAnythingIsDeleted) {
  std::string tooLong;
  // Counts from 0 to 10000, which gives 10001 lines, one more than a list may have.
  for (int k = 0; k < 10001; ++k) tooLong += "entry" + std::to_string(k) + "\r\n";
  struct Case {
    std::string list, content;  // empty content: the file is missing
    std::string line;
  } cases[] = {
      {"subjectlist", "", "**SubjectList is missing or cannot be read; the filter run stopped, no mail was removed."},
      {"enemylist", "", "**EnemyList is missing or cannot be read; the filter run stopped, no mail was removed."},
      {"friendlist", tooLong, "**FriendList has more than 10000 lines; the filter run stopped, no mail was removed."},
      {"enemylist", tooLong, "**EnemyList has more than 10000 lines; the filter run stopped, no mail was removed."},
  };
  server.messages = {FakeServer::message("s1", "j@junk.example", "offer")};
  state().ckTestMode.set(false);
  for (const Case& c : cases) {
    // Restores three usable lists, so that the one spoilt next is the sole reason for the stop.
    setLists("friend.example\r\n", "", "");
    if (c.content.empty()) QFile::remove(QString::fromStdString(program.path("data/" + c.list + ".txt")));
    else program.write("data/" + c.list + ".txt", c.content);
    run();
    EXPECT_EQ(messages().back(), c.line);
    EXPECT_TRUE(server.deleted.empty());
    EXPECT_FALSE(program.exists("spam/s1.txt"));
  }
  // Cutting off the last entry leaves exactly 10000 lines. None of them matches the sender, so a
  // run that accepts the list deletes s1.
  setLists(tooLong.substr(0, tooLong.size() - std::string("entry10000\r\n").size()), "", "");
  run();
  EXPECT_EQ(server.deleted, Lines{"s1"});  // 10000 lines are fine
}

// A summary of "0 msgs" would look like an empty mailbox, so neither that line nor a new tray tip
// may appear.
TEST_F(MailFilterTest, AFailedListingIsReportedNotSummarised) {
  server.listingWorks = false;
  const std::string tipBefore = state().trayTip();
  run();
  EXPECT_EQ(messages().back(), "**Cannot list the messages on the POP3 server; no mail was filtered.");
  EXPECT_EQ(state().trayTip(), tipBefore);
}

TEST_F(MailFilterTest, RunsOneAtATimeOnTheMailWorkerWithTheStateAsItWasAskedFor) {
  server.messages = {FakeServer::message("s1", "j@junk.example", "offer"),
                     FakeServer::message("s2", "k@junk.example", "offer")};
  state().ckTestMode.set(false);
  state().filterMinutes = 7;
  // Must come before the first request: it ties requests to the filter and hands over the fake
  // server.
  connectFilterRun(state(), server.opener());
  Lines ends;  // each request's last line when its `ended` ran
  state().filterOnRequest([&] { ends.push_back("first: " + messages().back()); });
  // Both messages are still deleted below, which shows that the run under way does not read this
  // switch again.
  state().ckTestMode.set(true);  // the run has its copy already
  // Asked for while the first run is under way, this request is turned away: its `ended` is called
  // with the in-progress line as the latest in the log, ahead of the first one's, and no second
  // session is opened.
  state().filterOnRequest([&] { ends.push_back("second: " + messages().back()); });
  ASSERT_TRUE(testing::runEventsUntil([&] { return ends.size() == 2; }));
  EXPECT_EQ(ends, (Lines{"second: " + kRunInProgressLine, "first: Mail filtered: 0 msgs. 2 spam."}));
  EXPECT_EQ(server.sessions, 1);
  EXPECT_EQ(server.deleted, (Lines{"s1", "s2"}));
  EXPECT_EQ(state().filterMinutes, 0);
  EXPECT_EQ(state().trayTip(), " Grelvane - 0 msgs. 2 spam.");
  EXPECT_EQ(state().lastRunEnd.line, "Mail filtered: 0 msgs. 2 spam.");
  EXPECT_FALSE(state().runUnderWay());

  // A run counts as under way from the moment it is asked for, before the event loop has turned,
  // so a further request at once would be refused.
  state().filterOnRequest([&] { ends.push_back("third"); });  // after the run, a request starts a new one
  EXPECT_TRUE(state().runUnderWay());
  ASSERT_TRUE(testing::runEventsUntil([&] { return ends.size() == 3; }));
  EXPECT_EQ(server.sessions, 2);
}

// The figures go up message by message: the first reports are the log-on and the listing, then the messages
// listed, the last the run's end figures, with every spam copy counted, test mode or not.
TEST_F(MailFilterTest, ReportsItsProgressFromTheLogOnToTheLastMessage) {
  // Every fourth message is spam, 10 of 40; without u8, which cannot be fetched, 9 are copied. The
  // last report is therefore 40 listed, 40 checked, 9 copied.
  for (int k = 0; k < 40; ++k)
    server.messages.push_back(FakeServer::message("u" + std::to_string(k),
                                                  k % 4 == 0 ? "s@junk.example" : "f@friend.example", "s"));
  server.unfetchable = {"u8"};  // stays on the server: not copied
  std::vector<RunProgress> reports;
  FilterRunScope scope = filterRunScope(state());
  scope.showProgress = [&reports](const RunProgress& progress) { reports.push_back(progress); };
  mailFilter(scope, server.opener());

  // How many reports come in between is left open; four is the least the checks below need.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports[0], RunProgress::loggingOn());
  EXPECT_EQ(reports[1], RunProgress::listing());
  EXPECT_EQ(reports[2], (RunProgress{40, 0, 0}));
  EXPECT_EQ(reports.back(), (RunProgress{40, 40, 9}));
  // Starts at 3 because the log-on and listing reports carry no running figures; report 2, with
  // its zeros, is the first to compare against.
  for (std::size_t k = 3; k < reports.size(); ++k) {
    EXPECT_GE(reports[k].checked, reports[k - 1].checked);
    EXPECT_GE(reports[k].copied, reports[k - 1].copied);
    EXPECT_LE(reports[k].copied, reports[k].checked);
  }
}

// The three stops lie one step earlier or later in the run: at the log-on there is one report, at
// the listing two, and without a FriendList none, since that check comes before the log-on.
TEST_F(MailFilterTest, ARunThatEndsEarlyReportsOnlyHowFarItCame) {
  std::vector<RunProgress> reports;
  auto runReporting = [&] {
    reports.clear();
    FilterRunScope scope = filterRunScope(state());
    scope.showProgress = [&reports](const RunProgress& progress) { reports.push_back(progress); };
    mailFilter(scope, server.opener());
  };
  server.logonWorks = false;
  runReporting();
  EXPECT_EQ(reports, std::vector<RunProgress>{RunProgress::loggingOn()});
  // The log-on must work again, or the run would never reach the listing that is to fail.
  server.logonWorks = true;
  server.listingWorks = false;
  runReporting();
  EXPECT_EQ(reports, (std::vector<RunProgress>{RunProgress::loggingOn(), RunProgress::listing()}));
  setLists("", "", "");
  runReporting();
  EXPECT_TRUE(reports.empty()) << "without a FriendList no run begins";
}

TEST_F(MailFilterTest, TheProgramsRunRequestStartsARun) {
  // No server is handed to connectFilterRun here, so the missing FriendList is what ends the run
  // before it would log on anywhere. `ended` must be called after such an early stop too, or the
  // wait below would time out.
  QFile::remove(QString::fromStdString(program.path("data/friendlist.txt")));
  connectFilterRun(state());
  bool ended = false;
  state().filterOnRequest([&] { ended = true; });
  ASSERT_TRUE(testing::runEventsUntil([&] { return ended; }));
  EXPECT_EQ(messages().back(), "You need to set up your FriendList first!");
}

}  // namespace
}  // namespace grelvane
