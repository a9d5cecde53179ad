// Whole filter runs over IMAP against the rig's Dovecot, beside the same runs over POP3.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <algorithm>
#include <filesystem>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "filter/mail_filter.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::MailRig;
using Lines = std::vector<std::string>;

// One program folder with the lists of a small run, reading one mailbox.
struct RunFolder {
  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};

  // Both server addresses are filled in, so MAIL_PROTOCOL alone decides which one a run talks to.
  // POP_ACCOUNT and POP_PASSWORD are the log-on for IMAP as well.
  RunFolder(const MailRig& rig, const testing::MailUser& user, bool imap) {
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    // A FriendList under eight bytes would stop the run before the log-on; this one line has 16
    // with its CR LF.
    program.write("data/friendlist.txt", "friend.example\r\n");
    program.write("data/subjectlist.txt", "quarterly report\r\n");
    program.write("data/enemylist.txt", "bigspam.example\r\n");
    Settings& settings = program.state().settings;
    settings.MAIL_PROTOCOL = imap ? "IMAP" : "POP3";
    settings.POP_SERVER = rig.popServer();
    settings.IMAP_SERVER = rig.imapServer();
    settings.POP_ACCOUNT = user.name;
    settings.POP_PASSWORD = user.password;
  }
  // The log keeps the lines of earlier runs, so the count taken beforehand marks where the lines
  // of this run begin.
  Lines run() {
    const std::size_t first = testing::loggedMessages(program.state().log).size();
    mailFilter(filterRunScope(program.state()));
    const Lines all = testing::loggedMessages(program.state().log);
    return Lines(all.begin() + static_cast<long>(first), all.end());
  }
  Lines spamFileNames() {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(program.path("spam")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sorted by content and not by file name: the names come from the UIDLs, which are not the same
  // in two mailboxes, so two runs can be compared by their texts alone.
  Lines spamFileTexts() {
    Lines texts;
    for (const std::string& name : spamFileNames()) texts.push_back(program.read("spam/" + name));
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

class ImapRunTest : public testing::MailRigTest {
 protected:
  std::vector<std::string> mailbox() {
    return {MailRig::withCrLf(MailRig::messageText("Ann <ann@friend.example>", "hello")),
            MailRig::withCrLf(MailRig::messageText("Spammer <s@junk.example>", "Buy now")),
            MailRig::withCrLf(MailRig::messageText("x@other.example", "the quarterly report")),
            MailRig::withCrLf(MailRig::messageText("boss@bigspam.example", "quarterly report")),
            MailRig::withCrLf("Subject: nobody\n\n.a line with a dot\n")};
  }
  Lines serverTexts(const testing::MailUser& of) {
    Lines texts;
    for (const auto& message : rig().serverMessages(of)) texts.push_back(message.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

TEST_F(ImapRunTest, ARunOverImapEqualsARunOverPop3OnTheSameMailbox) {
  // A live run empties its mailbox of spam, so the POP3 run needs a second mailbox with the same
  // five messages.
  const testing::MailUser popUser = rig().createUser();
  const auto texts = mailbox();
  rig().deliver(user, texts);
  rig().deliver(popUser, texts);
  RunFolder overImap(rig(), user, true), overPop3(rig(), popUser, false);
  for (RunFolder* folder : {&overImap, &overPop3}) folder->program.state().ckTestMode.set(false);

  const Lines imapLines = overImap.run();
  EXPECT_EQ(imapLines, overPop3.run());
  EXPECT_EQ(imapLines, (Lines{"Removing spam from Spammer <s@junk.example>", "Removing spam from boss@bigspam.example",
                              "Removing spam from <no name>", "Mail filtered: 2 msgs. 3 spam."}));
  EXPECT_EQ(overImap.spamFileTexts(), overPop3.spamFileTexts());
  EXPECT_EQ(serverTexts(user), serverTexts(popUser));
  EXPECT_EQ(overImap.program.state().trayTip(), overPop3.program.state().trayTip());
  // The files are named after the IMAP UIDLs, "<UIDVALIDITY>-<UID>".
  for (const std::string& name : overImap.spamFileNames())
    EXPECT_TRUE(std::count(name.begin(), name.end(), '-') == 1 && name.ends_with(".txt")) << name;
}

// With a junk folder the spam is moved there, by MOVE or by COPY and UID EXPUNGE; a server that can remove no
// single message leaves it in the folder and the run says so; test mode leaves everything where it is.
TEST_F(ImapRunTest, SpamLeavesTheFolderByTheWayTheServerOffersOrStaysAndTheRunSaysWhy) {
  // `left` is what remains in the inbox out of five, `inJunk` what the junk folder must hold (0
  // skips that check), and `endLines` the last lines of the log.
  struct Case {
    std::string server, junk;
    bool testMode;
    std::size_t left, inJunk;
    Lines endLines;
  } cases[] = {
      {rig().imapServer(), "Junk", false, 2, 3, {"Mail filtered: 2 msgs. 3 spam."}},
      {rig().imapServerWithoutMove(), "Junk", false, 2, 3, {"Mail filtered: 2 msgs. 3 spam."}},
      {rig().imapServer(), "", false, 2, 0, {"Mail filtered: 2 msgs. 3 spam."}},
      {rig().imapServerWithoutUidplus(), "",  false, 5, 0,
       {"**3 spam messages stay on the IMAP server and in the SpamBox: the server offers no UID EXPUNGE (UIDPLUS), and "
        "a plain EXPUNGE would also remove what other mail programs marked deleted.",
        "Mail filtered: 2 msgs. 3 spam."}},
      {rig().imapServer(), "Junk", true, 5, 0, {"Mail filtered: 2 msgs. 3 spam."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " junk " + c.junk + (c.testMode ? " in test mode" : ""));
    // A new mailbox and a new program folder for each case keep the counts independent: nothing
    // moved or copied by the case before is counted again.
    user = rig().createUser();
    rig().deliver(user, mailbox());
    RunFolder folder(rig(), user, true);
    folder.program.state().settings.IMAP_SERVER = c.server;
    folder.program.state().settings.IMAP_JUNK_FOLDER = c.junk;
    folder.program.state().ckTestMode.set(c.testMode);
    const Lines lines = folder.run();
    // Without this guard the iterator below could step back past the start of a short log.
    ASSERT_GE(lines.size(), c.endLines.size());
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.endLines.size()), lines.end()), c.endLines);
    // The copies are written however the server removes mail, so three files are expected even
    // where all five messages stay.
    EXPECT_EQ(folder.spamFileNames().size(), 3u);
    EXPECT_EQ(rig().serverUidls(user).size(), c.left);
    if (c.inJunk > 0) {
      EXPECT_EQ(rig().folderMessageCount(user, c.junk), c.inJunk);
    }
  }
}

// A new UIDVALIDITY names every message anew: the next run judges them under their new UIDLs.
TEST_F(ImapRunTest, AChangedUidValidityGivesTheMessagesNewUidls) {
  rig().deliver(user, mailbox());
  RunFolder folder(rig(), user, true);
  // Test mode is on by default and stays on here, so the spam remains in the mailbox for the
  // second run to find.
  folder.run();
  const Lines first = folder.spamFileNames();
  ASSERT_EQ(first.size(), 3u);
  QThread::msleep(1100);  // Dovecot takes a new UIDVALIDITY from the clock
  QDir maildir(QString::fromStdString(rig().folder() + "/mail/" + user.name + "/Maildir"));
  // These files hold Dovecot's own UID list and indexes. The mails lie in subfolders of the
  // Maildir and survive, so Dovecot numbers the same messages afresh at the next log-on.
  for (const QString& name : maildir.entryList({"dovecot*"}, QDir::Files)) ASSERT_TRUE(maildir.remove(name));

  folder.run();
  const Lines both = folder.spamFileNames();
  // Three old names and three new ones. Under unchanged UIDLs the same texts would have fallen on
  // the same files, and the count would still be three.
  ASSERT_EQ(both.size(), 6u);
  // The names are sorted, so the first and the last differ in the part before the dash if the two
  // runs saw different values.
  const auto validityOf = [](const std::string& name) { return name.substr(0, name.find('-')); };
  EXPECT_NE(validityOf(both.front()), validityOf(both.back()));
}

}  // namespace
}  // namespace grelvane
