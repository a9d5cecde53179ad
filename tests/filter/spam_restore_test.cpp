// Restores of spam files through the rig's Postfix into its Dovecot, read back over POP3.
#include "filter/spam_restore.h"

#include <gtest/gtest.h>

#include <QDir>

#include "app/app_state.h"
#include "mail/spambox.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/recording_notice.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using Lines = std::vector<std::string>;

// The text is expected to lose one CR LF at the end of the file and the X-UIDL fields of its
// header, and nothing else. A file with bare LF line ends comes through unchanged.
TEST(RestoreMessage, IsTheMessageAsReceivedLessItsXUidlFields) {
  struct Case {
    // The first string is the spam file as stored; the other two are what must come out of it. The
    // sender is empty if no From field stands above the X-UIDL field, as in the third case.
    std::string file, sender, text;
  };
  const std::vector<Case> cases = {
      // The spam file's own CR LF after the message does not go out.
      {"From: a@x\r\nSubject: s\r\n\r\nbody\r\n\r\n", "a@x", "From: a@x\r\nSubject: s\r\n\r\nbody\r\n"},
      // The last From field before the X-UIDL field gives the sender; the X-UIDL field goes with its continuation.
      {"FROM:  a@x \r\nfrom: b@y\r\nX-UIDL: 123\r\n  456\r\nFrom: c@z\r\nTo: me\r\n\r\nb\r\n\r\n", "b@y",
       "FROM:  a@x \r\nfrom: b@y\r\nFrom: c@z\r\nTo: me\r\n\r\nb\r\n"},
      {"x-uidl : 1\r\nx-Uidl:2\r\nFrom: a@x\r\n\r\n\r\n", "", "From: a@x\r\n\r\n"},
      // Only a field named X-UIDL goes: not one that merely holds "UIDL:", nor a continuation line that does.
      {"Subject: Re: UIDL: how does it work\r\nTo: me,\r\n X-UIDL: you\r\nX-UIDL-Seen: 1\r\nUIDL: 1\r\n\r\nb\r\n",
       "", "Subject: Re: UIDL: how does it work\r\nTo: me,\r\n X-UIDL: you\r\nX-UIDL-Seen: 1\r\nUIDL: 1\r\n\r\nb"},
      // The body is the message's own: its From and X-UIDL lines stay as they are.
      {"Subject: s\n\nFrom: body@x\nX-UIDL: kept\n", "", "Subject: s\n\nFrom: body@x\nX-UIDL: kept\n"},
      // The sender is decoded and unfolded as the filter run reads it.
      {"From: =?utf-8?Q?J=C3=BCrgen?=\r\n <j@x>\r\n\r\n\r\n", "J\xc3\xbcrgen <j@x>",
       "From: =?utf-8?Q?J=C3=BCrgen?=\r\n <j@x>\r\n\r\n"},
      {"From: a@x\r\nX-UIDL: last", "a@x", "From: a@x\r\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const RestoreMessage restore = restoreMessageOf(c.file);
    EXPECT_EQ(restore.sender, c.sender) << c.file;
    EXPECT_EQ(restore.text, c.text) << c.file;
  }
}

class SpamRestoreTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check the lines below would go on to use a rig and a user that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    Settings& settings = program.state().settings;
    // The display name is there on purpose: the tests expect the bare address in Return-Path and
    // in the From of a wrapped message.
    settings.EMAIL_ADDRESS = "Me <" + user.address + ">";
    settings.SMTP_SERVER = rig().smtpServer();
    settings.SMTP_USER = user.name;
    settings.SMTP_PASSWORD = user.password;
  }

  void restore(const std::string& name) {
    AppState& state = program.state();
    spamRestore(program.path("spam/" + name), BatchContext{state.settings, state.folder, state.log, 10});
  }
  Lines logged() { return testing::loggedMessages(program.state().log); }
  // With no message, the failed wait is recorded and an empty string comes back, so the caller's
  // searches fail as well instead of indexing an empty list.
  std::string arrived() {
    EXPECT_TRUE(rig().waitForMessageCount(user, 1));
    const auto messages = rig().serverMessages(user);
    return messages.empty() ? std::string() : messages[0].text;
  }

  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
  // The lone dot in the body would end the message early if it went out over SMTP undoubled. The
  // last CR LF is the one a spam file has after its message, and X-UIDL stands between From and To
  // so that its removal can be seen.
  std::string spam() const {
    return "Return-Path: <bulk@spam.example>\r\nFrom: Joe Pills <joe@spam.example>\r\nX-UIDL: 00000001abc\r\nTo: " +
           user.address + "\r\nSubject: Cheap pills\r\n\r\nBuy now.\r\n.\r\nStill here.\r\n\r\n";
  }
};

TEST_F(SpamRestoreTest, ArrivesFromTheUsersOwnEnvelopeSenderAndTheFileStays) {
  // The pass with log-on has to come first: the other one clears SMTP_USER, and nothing sets it
  // again within this test.
  for (const bool logOn : {true, false}) {
    SCOPED_TRACE(logOn ? "AUTH LOGIN" : "no SMTP user: no log-on");
    // arrived() waits for one message and reads the first, so the message of the pass before has
    // to be gone.
    rig().resetMailbox(user);
    if (!logOn) program.state().settings.SMTP_USER.clear();
    program.write("spam/0001.txt", spam());
    restore("0001.txt");

    const std::string text = arrived();
    // The file carries a Return-Path of the bulk sender. Finding the user's address shows that the
    // envelope sender was the user's own.
    EXPECT_NE(text.find("Return-Path: <" + user.address + ">"), std::string::npos) << text;
    EXPECT_NE(text.find("From: Joe Pills <joe@spam.example>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSubject: Cheap pills\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\nBuy now.\r\n.\r\nStill here.\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("00000001abc"), std::string::npos) << "the server gives the restored message its own UIDL";
    EXPECT_EQ(logged().back(), "Restore msg from Joe Pills <joe@spam.example> to InBox");
    EXPECT_TRUE(program.exists("spam/0001.txt"));
  }
  EXPECT_TRUE(notice.events.empty());
}

// The delivered file: the trace fields that Postfix and Dovecot put on top, then the message. Lines end in LF.
std::string withoutTraceFields(const std::string& stored) {
  // The position is the start of the line being looked at, and the flag says whether the field it
  // belongs to is a trace field.
  std::size_t position = 0;
  bool traceField = false;
  while (position < stored.size()) {
    const std::string_view line = std::string_view(stored).substr(position, stored.find('\n', position) - position);
    // A folded line keeps the flag of the field above it, so the second line of a Received field
    // goes along with the first.
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!continuation)
      traceField = line.starts_with("Return-Path:") || line.starts_with("Delivered-To:") || line.starts_with("Received:");
    // The first other field ends the trace block. Fields with the same names further down belong
    // to the message and stay.
    if (!traceField) break;
    position += line.size() + 1;
  }
  return stored.substr(position);
}

// The message holds what a careless path would alter: an encoded and folded From, a folded X-UIDL,
// lines that begin with dots, 8-bit bytes and two blank lines at the end.
TEST_F(SpamRestoreTest, ArrivesByteForByteAsTheServerGaveIt) {
  const std::string fromServer =
      "From: =?utf-8?Q?J=C3=BCrgen_M=C3=BCller?=\r\n <juergen@spam.example>\r\nTo: " + user.address +
      "\r\nSubject: Re: UIDL: how does it work\r\nX-UIDL: 0000\r\n 0001\r\nDate: Sat, 31 Jan 2004 21:05:00 +0000\r\n"
      "Message-ID: <restore-bytes@spam.example>\r\nX-Note: UIDL: stays\r\n\r\n.\r\n..two dots\r\n"
      "Gr\xc3\xbc\xc3\x9f\xc3\xa9 8-bit\r\n\r\n\r\n";
  // Unlike spam(), this text has no extra CR LF of its own. The one that the restore takes off
  // must come from writeSpamFile, or one of the two closing blank lines would be missing below.
  ASSERT_TRUE(writeSpamFile(program.path("spam"), "0001", fromServer));
  restore("0001.txt");

  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  // The delivered file is compared instead of the text read over POP3, so what arrives is seen as
  // the server stored it.
  const auto files = rig().deliveredFiles(user);
  ASSERT_EQ(files.size(), 1u);
  const std::string uidlField = "X-UIDL: 0000\r\n 0001\r\n";
  std::string expected = fromServer;
  // The field goes with its continuation line, and the text around it must stay untouched.
  expected.erase(expected.find(uidlField), uidlField.size());
  std::string stored;
  for (const char c : expected)
    if (c != '\r') stored += c;
  // Equality over the whole rest means that any field added apart from the three trace fields
  // fails the test.
  EXPECT_EQ(withoutTraceFields(files[0]), stored);
  EXPECT_EQ(logged().back(), "Restore msg from J\xc3\xbcrgen M\xc3\xbcller <juergen@spam.example> to InBox");

  // Without a From field the message is still restored, and the log shows a placeholder for the
  // sender.
  program.write("spam/0002.txt", "Subject: no sender\r\n\r\nb\r\n\r\n");
  restore("0002.txt");
  EXPECT_EQ(logged().back(), "Restore msg from <no name> to InBox");
}

TEST_F(SpamRestoreTest, GoesAsAnAttachmentWhereTheServerRefusesTheStrangersFrom) {
  program.state().settings.SMTP_SERVER = rig().strictSmtpServer();
  program.write("spam/0002.txt", spam());
  restore("0002.txt");

  const std::string text = arrived();
  // The offset splits the mail in two: the head must hold the new message's own fields, and the
  // original is searched for only from here on, so the outer header cannot satisfy that check.
  const std::size_t attached = text.find("Content-Type: message/rfc822");
  ASSERT_NE(attached, std::string::npos) << text;
  const std::string head = text.substr(0, attached);
  EXPECT_NE(head.find("Return-Path: <" + user.address + ">"), std::string::npos);
  EXPECT_NE(head.find("\r\nFrom: " + user.address + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nTo: " + user.address + "\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nSubject: Restored: Cheap pills\r\n"), std::string::npos);
  // From is followed directly by To, so the X-UIDL field is gone from the attached original too.
  EXPECT_NE(text.find("From: Joe Pills <joe@spam.example>\r\nTo: " + user.address +
                      "\r\nSubject: Cheap pills\r\n\r\nBuy now.\r\n.\r\nStill here.\r\n", attached),
            std::string::npos)
      << "the original, whole";
  EXPECT_EQ(logged().back(),
            "Restore msg from Joe Pills <joe@spam.example> to InBox, attached to a new message: the server refused "
            "it as it was");
}

// Each failed restore leaves one log line, one beep and the file in place, so the user can try
// again.
TEST_F(SpamRestoreTest, FailuresAreLoggedAndKeepTheFile) {
  struct Case {
    std::string name, server, password, line;
  };
  const std::vector<Case> cases = {
      {"refused log-on", rig().smtpServer(), "wrong-password", "**Cannot log onto SMTP server!"},
      {"no server", "127.0.0.1:1", user.password, "**Cannot connect to SMTP server!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One notice object serves all the cases, so beeps of the case before would be counted again.
    notice.events.clear();
    program.state().settings.SMTP_SERVER = c.server;
    program.state().settings.SMTP_PASSWORD = c.password;
    program.write("spam/0003.txt", spam());
    const std::size_t before = logged().size();
    restore("0003.txt");
    const Lines lines = logged();
    // The lines added since before are compared as a whole, so a second message about the same
    // failure would fail the test.
    EXPECT_EQ(Lines(lines.begin() + static_cast<long>(before), lines.end()), Lines{c.line});
    EXPECT_EQ(notice.events, Lines{"beep"});
    EXPECT_TRUE(program.exists("spam/0003.txt"));
  }
  // The settings still name the unreachable server from the last case, yet the log reports the
  // file.
  restore("missing.txt");
  EXPECT_EQ(logged().back(), "**Cannot read spam file missing.txt; nothing was restored.");
  // Nothing may arrive from any of the attempts above, so this wait is expected to run out.
  EXPECT_FALSE(rig().waitForMessageCount(user, 1, 500));
}

}  // namespace
}  // namespace grelvane
