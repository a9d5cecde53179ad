// Batches of the two box pages against the rig: deletions from the server and from the SpamBox, restores by SMTP.
#include "filter/box_batch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QTimer>

#include "app/app_state.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/recording_notice.h"
#include "support/rig_settings.h"
#include "support/script_server.h"
#include "support/temp_program.h"
#include "web/markup.h"
#include "web/web_request.h"

namespace grelvane {
namespace {

using testing::MailRig;
using Lines = std::vector<std::string>;

// Sends the boxes through the program's own request parser, so they are decoded as in real use.
// Each box must end in "&", as "END=1" is appended directly. With "DELETE" and "D0=1&" the body is
// "SUBMIT3=DELETE&D0=1&END=1", 25 bytes, which is also the Content-Length.
std::vector<FormField> form(const std::string& action, const std::string& boxes) {
  const std::string body = "SUBMIT3=" + action + "&" + boxes + "END=1";
  const std::string request = "POST /" + action + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  return webRequestMake("/" + action, request, "127.0.0.1", true).fields;
}

// A box's value as a browser sends it: the page's percent-encoded key, form-encoded once more.
std::string boxValue(const std::string& key) {
  std::string value;
  // Only the percent signs need the second encoding. A key the page writes as "a%20b" is sent as
  // "a%2520b"; the form parser takes one layer off and the batch gets "a%20b" again.
  for (const char c : markup::queryValue(key)) value += c == '%' ? std::string("%25") : std::string(1, c);
  return value;
}

// Gives each test a rig mailbox and a program folder with a SpamBox. The helpers fill the row
// tables, run a batch on the calling thread, and read back the log and the mail that arrived.
class BoxBatchTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function. Without this
    // check the code below would go on to use a rig that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    testing::useRigMailbox(state().settings, rig(), user);
  }

  AppState& state() { return program.state(); }
  // The batch's own copies, as the route takes them when the request comes in.
  BatchJob job(Box box, const std::vector<FormField>& request, const ShownRows& rows) {
    return BatchJob{box, request, rows, state().settings, state().folder, 10};
  }
  // Spam files named after the rows' names, shown as the SpamBox page shows them.
  void showSpamFiles(const Lines& names) {
    for (std::size_t row = 0; row < names.size(); ++row) {
      program.write("spam/" + names[row] + ".txt", MailRig::withCrLf(MailRig::messageText(
                                                       "Sender " + names[row] + " <s@spam.example>", names[row])));
      state().spamboxRows.show(static_cast<long>(row), names[row], "s" + names[row] + "@spam.example");
    }
  }
  // Takes the rows as they stand at the call, so a test shows its rows first and then sends the
  // boxes.
  ActionReport spamboxBatch(const std::string& boxes) {
    return deleteRestore(job(Box::Spambox, form("RESTORE-DELETE", boxes), state().spamboxRows), state().log);
  }
  Lines loggedSince(std::size_t mark) {
    const Lines all = testing::loggedMessages(state().log);
    // The mark is capped at the number of messages, so a log shorter than the mark gives an empty
    // list instead of a range that starts past its end.
    return Lines(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
  }
  std::size_t mark() { return testing::loggedMessages(state().log).size(); }
  Lines arrivedSubjects() {
    Lines subjects;
    for (const auto& message : rig().serverMessages(user)) {
      // The pattern is 11 characters long, line break included, so the subject starts at at + 11.
      // The search for its end starts at at + 2 to step over the line break that was just matched.
      // Every message must have a Subject line, and not as its first header.
      const std::size_t at = message.text.find("\r\nSubject: ");
      subjects.push_back(message.text.substr(at + 11, message.text.find("\r\n", at + 2) - at - 11));
    }
    return subjects;
  }

  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
};

TEST_F(BoxBatchTest, SpamboxBoxesRestoreThenDeleteInTheOrderSent) {
  showSpamFiles({"a1", "b2", "c3", "d4", "e5"});
  const std::size_t before = mark();
  // Rows count from 0, so the boxes restore b2 and e5, then delete e5 and c3. Restoring e5 has to
  // come before its deletion, because the restore reads the spam file.
  spamboxBatch("R1=1&R4=1&D4=1&D2=1&");

  // Waits for the mail to reach the mailbox, since a restore ends with the SMTP server taking it.
  ASSERT_TRUE(rig().waitForMessageCount(user, 2));
  EXPECT_EQ(arrivedSubjects(), (Lines{"b2", "e5"}));
  EXPECT_EQ(loggedSince(before), (Lines{"Restore msg from Sender b2 <s@spam.example> to InBox",
                                        "Restore msg from Sender e5 <s@spam.example> to InBox",
                                        "Delete spam from se5@spam.example", "Delete spam from sc3@spam.example"}));
  EXPECT_TRUE(program.exists("spam/a1.txt"));
  EXPECT_TRUE(program.exists("spam/b2.txt")) << "a restore alone keeps the file";
  EXPECT_FALSE(program.exists("spam/c3.txt"));
  EXPECT_TRUE(program.exists("spam/d4.txt"));
  EXPECT_FALSE(program.exists("spam/e5.txt"));
}

// The SpamBox names a file by the part before its first ".txt", in any letter case.
TEST_F(BoxBatchTest, RowsReachFilesOfAnyLetterCaseOrWithTxtTwice) {
  for (const std::string file : {"LOUD.TXT", "id.txt.txt"})
    program.write("spam/" + file, MailRig::withCrLf(MailRig::messageText("s@spam.example", file)));
  // Rows hold the name without its ending: "LOUD" must find LOUD.TXT, and "id" must find
  // id.txt.txt, cut at its first ".txt".
  state().spamboxRows.show(0, "LOUD", "s@spam.example");
  state().spamboxRows.show(1, "id", "s@spam.example");
  const std::size_t before = mark();
  spamboxBatch("R0=1&D0=1&D1=1&");

  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  // The subject is the full file name, which proves that the upper-case file was the one sent.
  EXPECT_EQ(arrivedSubjects(), Lines{"LOUD.TXT"});
  EXPECT_EQ(loggedSince(before), (Lines{"Restore msg from s@spam.example to InBox", "Delete spam from s@spam.example",
                                        "Delete spam from s@spam.example"}));
  EXPECT_FALSE(program.exists("spam/LOUD.TXT"));
  EXPECT_FALSE(program.exists("spam/id.txt.txt"));
}

TEST_F(BoxBatchTest, ItsReportSaysWhatWasDoneThenSkippedThenWhatFailed) {
  showSpamFiles({"b2", "c3"});
  state().spamboxRows.show(2, "gone", "g@spam.example");
  // The report is sorted by outcome, not by the order sent. D2 comes first but its file is
  // missing, so it is told last. R0=a1 does not match b2 in row 0 and is skipped, R0=b2 is
  // restored, and D1 deletes c3.
  EXPECT_EQ(spamboxBatch("D2=1&R0=a1&R0=b2&D1=1&").text(),
            "Restored to " + user.address + ": 'b2' from Sender b2 <s@spam.example>\r\n"
            "Deleted from the SpamBox: spam from sc3@spam.example\r\n"
            "Skipped a1: the page was out of date; nothing was done to it.\r\n"
            "Not deleted: the spam file gone.txt is not in the SpamBox.");
  EXPECT_EQ(spamboxBatch("").text(), "No message was ticked; nothing was done.");
  state().settings.SMTP_PASSWORD = "wrong-password";
  // Compared only up to the reply code, as the rest is the server's own wording.
  EXPECT_TRUE(spamboxBatch("R0=b2&").text().starts_with(
      "Not restored: 'b2' from Sender b2 <s@spam.example>: the SMTP server refused the log-on (535 "));
}

TEST_F(BoxBatchTest, BoxesThatNameNoFileOrNoRowDoNothingButSaySo) {
  showSpamFiles({"a1"});
  state().spamboxRows.show(1, "gone", "g@spam.example");
  // A file really exists at this place outside the SpamBox, so following the name there would have
  // a visible effect.
  state().spamboxRows.show(2, "../outside", "o@spam.example");
  program.write("outside.txt", MailRig::withCrLf(MailRig::messageText("o@spam.example", "outside")));
  const std::size_t before = mark();
  // D10001 names a row that no page showed and carries no key, so it leaves no log line. The other
  // three boxes account for the five lines expected below.
  spamboxBatch("D10001=1&D1=1&R2=1&D2=1&");

  const std::string spamDir = program.path("spam/");
  EXPECT_EQ(loggedSince(before), (Lines{"Problem deleting spam file gone.txt", "0" + spamDir + "gone.txt",
                                        "**Cannot read spam file ../outside.txt; nothing was restored.",
                                        "Problem deleting spam file ../outside.txt", "0" + spamDir + "../outside.txt"}));
  EXPECT_TRUE(program.exists("outside.txt"));
  EXPECT_TRUE(program.exists("spam/a1.txt"));
  // The wait is expected to run out, since no restore may have sent anything.
  EXPECT_FALSE(rig().waitForMessageCount(user, 1, 500));
}

TEST_F(BoxBatchTest, TheRouteHoldsBackOnlyItsAnswerAndActsOnTheRowsOfItsRequest) {
  showSpamFiles({"a1", "b2"});
  QElapsedTimer clock;
  clock.start();
  // Stays at -1 until the banner callback has run, which serves as the sign that the answer has
  // come.
  qint64 doneAt = -1;
  // Returns before the batch is done. The outcome arrives through the callback, so the event loop
  // has to run for it.
  boxBatchRoute(job(Box::Spambox, form("DELETE", "D0=1&"), state().spamboxRows),
                BatchPlace{state().mailWorker, &state(), state().log},
                [&](const std::string& banner) {
                  doneAt = clock.elapsed();
                  EXPECT_EQ(banner, "Deleted from the SpamBox: spam from sa1@spam.example");
                });
  bool fileThereDuringThePause = false;
  QTimer::singleShot(50, [&] {
    // The job took its copy of the rows before this, so it must still delete a1 and leave b2
    // alone, although row 0 now names b2.
    state().spamboxRows.show(0, "b2", "sb2@spam.example");  // a newer page shows another file in row 0
    fileThereDuringThePause = program.exists("spam/a1.txt") && doneAt < 0;
  });
  ASSERT_TRUE(testing::runEventsUntil([&] { return doneAt >= 0; }));

  EXPECT_TRUE(fileThereDuringThePause) << "the event loop ran on while the batch waited";
  // The two pauses add up to 3500 on the clock, the least time the answer may take.
  EXPECT_GE(doneAt, 3500) << "2 s and then 1.5 s";
  EXPECT_FALSE(program.exists("spam/a1.txt"));
  EXPECT_TRUE(program.exists("spam/b2.txt"));
}

TEST_F(BoxBatchTest, SpamboxBoxesOfAnOlderPageTouchNoOtherMessage) {
  // The older page showed a1 and b2 in rows 0 and 1; a newer one shows b2 and c'3 there.
  showSpamFiles({"b2", "c'3"});
  // No row shows this file, yet it exists, so a box that wrongly reached it would be noticed.
  program.write("spam/a1.txt", MailRig::withCrLf(MailRig::messageText("s@spam.example", "a1")));
  const std::string skippedA1 = "Skipped a1: the page was out of date; nothing was done to it.";
  const std::string skippedB2 = "Skipped b2: the page was out of date; nothing was done to it.";
  struct Case {
    std::string boxes;
    Lines logged;
    Lines gone;  // spam files deleted
  };
  // A value other than 1 is the key the page had for that row and must match the row now. D0=a1
  // meets b2 in row 0 and is skipped; D1 with the key c'3 matches row 1 and is carried out. A
  // restore and a deletion of the same stale row are each logged.
  const std::vector<Case> cases = {
      {"D0=a1&", {skippedA1}, {}},
      {"R0=a1&", {skippedA1}, {}},
      {"R0=a1&D0=a1&D1=" + boxValue("b2") + "&", {skippedA1, skippedA1, skippedB2}, {}},
      {"D1=" + boxValue("c'3") + "&", {"Delete spam from sc'3@spam.example"}, {"c'3"}},
      {"D0=1&", {"Delete spam from sb2@spam.example"}, {"b2"}},  // a script's box: the row as the table holds it
      {"D7=a1&", {skippedA1}, {}},                                // a row no page showed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes);
    // Writes the files again, because an earlier case may have deleted one.
    showSpamFiles({"b2", "c'3"});
    const std::size_t before = mark();
    spamboxBatch(c.boxes);
    EXPECT_EQ(loggedSince(before), c.logged);
    // A file must be there exactly when the case does not list it as gone.
    for (const char* name : {"a1", "b2", "c'3"})
      EXPECT_EQ(program.exists("spam/" + std::string(name) + ".txt"), std::ranges::count(c.gone, name) == 0) << name;
  }
  EXPECT_FALSE(rig().waitForMessageCount(user, 1, 500)) << "no skipped box restored anything";
}

TEST_F(BoxBatchTest, AStaleInboxSubmitDeletesNothingItDidNotName) {
  rig().deliver(user, {MailRig::messageText("Ann <ann@x.example>", "one"),
                       MailRig::messageText("Bob <bob@x.example>", "two"),
                       MailRig::messageText("Cy <cy@x.example>", "three")});
  const Lines uidls = rig().serverUidls(user);
  ASSERT_EQ(uidls.size(), 3u);
  // The older page showed the three messages; a newer one, built after the first had gone, shows the other two.
  state().inboxRows.show(0, uidls[1], "bob@x.example");
  // The rows now hold the second and third message, one place higher than on the older page.
  state().inboxRows.show(1, uidls[2], "cy@x.example");
  const std::size_t before = mark();
  // Asks for the first and second message at their old rows. The second is still shown, but now in
  // row 0, so its box for row 1 does not match either.
  const std::string olderBoxes = "D0=" + boxValue(uidls[0]) + "&D1=" + boxValue(uidls[1]) + "&";
  const ActionReport stale = deleteRestore(job(Box::Inbox, form("DELETE", olderBoxes), state().inboxRows), state().log);

  // All three messages are still on the server, including the third, which a deletion by row
  // number alone would have hit.
  EXPECT_EQ(rig().serverUidls(user), uidls);
  const std::string outOfDate = ": the page was out of date; nothing was done to it.";
  EXPECT_EQ(loggedSince(before), (Lines{"Skipped " + uidls[0] + outOfDate, "Skipped " + uidls[1] + outOfDate}));
  EXPECT_EQ(stale.skipped, Lines(loggedSince(before)));

  // The counterpart: row 1 and the key of the third message agree, so this box does delete.
  const ActionReport current =
      deleteRestore(job(Box::Inbox, form("DELETE", "D1=" + boxValue(uidls[2]) + "&"), state().inboxRows), state().log);
  EXPECT_EQ(rig().serverUidls(user), (Lines{uidls[0], uidls[1]})) << "a box of the newer page deletes its message";
  EXPECT_EQ(current.text(), "Deleted from the server: mail from cy@x.example");
}

TEST_F(BoxBatchTest, InboxBoxesAreDeletedOnOneLogOn) {
  rig().deliver(user, {MailRig::messageText("Ann <ann@x.example>", "one"),
                       MailRig::messageText("Bob <bob@x.example>", "two"),
                       MailRig::messageText("Cy <cy@x.example>", "three")});
  const Lines uidls = rig().serverUidls(user);
  ASSERT_EQ(uidls.size(), 3u);
  // The sender is made from the message's own identifier, so each log line tells which message it
  // is about.
  for (std::size_t row = 0; row < 3; ++row) state().inboxRows.show(static_cast<long>(row), uidls[row], uidls[row] + "@from");
  // This row has an identifier the server does not know. Its failure must not undo the two
  // deletions made on the same log-on.
  state().inboxRows.show(3, "no-such-uidl", "nobody@from");
  const std::size_t before = mark();
  deleteRestore(job(Box::Inbox, form("DELETE", "D0=1&D2=1&D3=1&"), state().inboxRows), state().log);

  EXPECT_EQ(rig().serverUidls(user), Lines{uidls[1]});
  EXPECT_EQ(loggedSince(before), (Lines{"Delete mail from " + uidls[0] + "@from", "Delete mail from " + uidls[2] + "@from",
                                        "Delete mail from nobody@from",
                                        "**Cannot delete mail from nobody@from; it stays on the server."}));
}

// Over IMAP a box names "<UIDVALIDITY>-<UID>", and just that message leaves the folder at once.
TEST_F(BoxBatchTest, OverImapInboxBoxesDeleteJustTheirMessages) {
  rig().deliver(user, {MailRig::messageText("Ann <ann@x.example>", "one"),
                       MailRig::messageText("Bob <bob@x.example>", "two")});
  state().settings.MAIL_PROTOCOL = "IMAP";
  state().settings.IMAP_SERVER = rig().imapServer();
  // The program's own client lists the messages, because over IMAP the rows need keys in the form
  // that client gives.
  const auto client = mailClientFor(state().settings, 10, {});
  ASSERT_TRUE(client->popLogon());
  const auto uidls = client->listUidls();
  ASSERT_TRUE(uidls && uidls->size() == 2);
  for (std::size_t row = 0; row < 2; ++row) state().inboxRows.show(static_cast<long>(row), (*uidls)[row], "from");
  state().inboxRows.show(2, "1-1", "stale@from");  // a UIDVALIDITY of before
  const std::size_t before = mark();
  const ActionReport report =
      deleteRestore(job(Box::Inbox, form("DELETE", "D1=1&D2=1&"), state().inboxRows), state().log);
  EXPECT_EQ(loggedSince(before), (Lines{"Delete mail from from", "Delete mail from stale@from",
                                        "**Cannot delete mail from stale@from; it stays on the server."}));
  EXPECT_NE(report.text().find("Not deleted: the IMAP server refused to delete mail from stale@from"),
            std::string::npos)
      << report.text();
  const auto left = rig().serverMessages(user);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].text.find("Subject: one"), std::string::npos);
}

// The batch logs on even without a box; a refused log-on does nothing, and the banner gives the server's answer, over
// either protocol.
TEST_F(BoxBatchTest, AnInboxBatchLogsOnEvenWithoutABox) {
  rig().deliver(user, {MailRig::messageText("Ann <ann@x.example>", "one")});
  const Lines uidls = rig().serverUidls(user);
  state().inboxRows.show(0, uidls[0], "ann@x.example");
  // Both protocols log on with this password, so one wrong value serves all four rounds.
  state().settings.POP_PASSWORD = "wrong-password";
  state().settings.IMAP_SERVER = rig().imapServer();
  struct Case {
    const char* protocol;
    const char* banner;
  } cases[] = {
      {"POP3", "Nothing was done: cannot log onto the POP3 server (-ERR [AUTH] Authentication failed.)."},
      {"IMAP", "Nothing was done: cannot log onto the IMAP server (NO [AUTHENTICATIONFAILED] Authentication failed.)."},
  };
  for (const Case& c : cases) {
    state().settings.MAIL_PROTOCOL = c.protocol;
    // With and without a box the outcome must be the same: one log line, one beep and the same
    // banner.
    for (const char* boxes : {"", "D0=1&"}) {
      SCOPED_TRACE(std::string(c.protocol) + " " + boxes);
      notice.events.clear();
      const std::size_t before = mark();
      const ActionReport report =
          deleteRestore(job(Box::Inbox, form("DELETE", boxes), state().inboxRows), state().log);
      EXPECT_EQ(loggedSince(before), Lines{"**Cannot log onto " + std::string(c.protocol) + " server!"});
      EXPECT_EQ(report.text(), c.banner);
      EXPECT_EQ(notice.events, Lines{"beep"});
    }
  }
  // Even the rounds that ticked a box have left the mailbox as it was.
  EXPECT_EQ(rig().serverUidls(user), uidls);
}

// A POP3 server of one message that takes its DELE and then refuses QUIT, as a server that cannot expunge does.
void refuseQuit(testing::ScriptServer::Peer& peer) {
  // A POP3 server speaks first, so the greeting goes out before any line is read. The loop ends
  // when no further line comes, or with the refusal of QUIT.
  peer.send("+OK ready\r\n");
  for (auto line = peer.readLine(); line; line = peer.readLine()) {
    // For a command without a space find gives npos, and substr then takes the whole line.
    const std::string verb = line->substr(0, line->find(' '));
    // Answers of several lines end with a line holding a single dot. Commands not named here, DELE
    // among them, get a plain +OK, so the deletion looks accepted up to QUIT.
    if (verb == "CAPA") peer.send("+OK\r\nUIDL\r\nUSER\r\n.\r\n");
    else if (verb == "UIDL") peer.send("+OK\r\n1 uid-1\r\n.\r\n");
    else if (verb == "LIST") peer.send("+OK\r\n1 40\r\n.\r\n");
    else if (verb != "QUIT") peer.send("+OK\r\n");
    else return peer.send("-ERR cannot expunge\r\n");
  }
}

// In POP3 a DELE only marks a message, and the server removes it at QUIT. A refused QUIT therefore
// leaves the deletion open, whatever was answered to DELE.
TEST(InboxBatch, SaysSoWhenTheServerDoesNotConfirmTheDeletions) {
  testing::TempProgramFolder program;
  testing::ScriptServer server(refuseQuit);
  AppState& state = program.state();
  state.settings.POP_SERVER = server.address();
  state.settings.POP_ACCOUNT = "user";
  state.settings.POP_PASSWORD = "secret";
  // The scripted server talks without encryption, so the log-on has to be allowed in plain text.
  state.settings.ALLOW_PLAIN_TEXT = true;
  state.inboxRows.show(0, "uid-1", "ann@x.example");
  const ActionReport report = deleteRestore(
      BatchJob{Box::Inbox, form("DELETE", "D0=1&"), state.inboxRows, state.settings, state.folder, 2}, state.log);
  EXPECT_EQ(report.text(), "The POP3 server did not confirm the deletions; the mail may still be on the server.")
      << "no deletion is reported done";

  // Shows that the deletion was really asked for, so the report is about a missing confirmation
  // and not about a skipped box.
  EXPECT_TRUE(server.receivedStartingWith("DELE 1"));
  const Lines logged = testing::loggedMessages(state.log);
  // Looks at the last two lines only: the attempt is logged first, and the doubt about it follows.
  EXPECT_EQ(Lines(logged.end() - 2, logged.end()),
            (Lines{"Delete mail from ann@x.example",
                   "**The POP3 server did not confirm the deletions; the mail may still be on the server."}));
}

}  // namespace
}  // namespace grelvane
