// The one-click verdicts against the rig: Not spam restores through Postfix into Dovecot, Spam moves a message of
// Dovecot into the SpamBox; the lists and files change only after the mail half has done its part.
#include "filter/verdict_actions.h"

#include <gtest/gtest.h>

#include <QDir>

#include "app/app_state.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/pop3_script.h"
#include "support/recording_notice.h"
#include "support/rig_settings.h"
#include "support/script_server.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::MailRig;
using Lines = std::vector<std::string>;

// Runs each verdict as the program does, in two halves: notSpamSend or isSpamCopy talks to the
// mail servers, then the matching Finish function changes the lists and returns the banner. Every
// test gets its own program folder and its own mailbox user on the rig, so lists, spam files and
// messages start out known.
class VerdictActionsTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // The base SetUp may skip or fail the test, which does not leave this function by itself;
    // without the return the lines below would go on to use a rig that is not usable.
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    // One entry is there from the start, so the tests can tell an added sender from one already
    // listed, and see an untouched list as exactly this line.
    program.write("data/friendlist.txt", "zed@friends.example\r\n");
    program.write("data/enemylist.txt", "");
    testing::useRigMailbox(state().settings, rig(), user);
  }

  AppState& state() { return program.state(); }
  // Built anew from the current settings at each call, so a test can change state().settings
  // between two clicks. The key is a spam file name with its ".txt" for Not spam, and the bare
  // UIDL for Spam.
  VerdictJob job(const std::string& key, bool testMode = false) {
    return VerdictJob{key, state().settings, state().folder, testMode, 10};
  }
  // Both halves back to back, as for a single click; a test that needs two clicks to overlap calls
  // them one by one.
  std::string notSpam(const std::string& fileName) {
    return notSpamFinish(notSpamSend(job(fileName), state().log), state().folder, state().log);
  }
  std::string isSpam(const std::string& uidl, bool testMode = false) {
    return isSpamFinish(isSpamCopy(job(uidl, testMode), state().log), state().folder, state().log);
  }
  // Writes the file in the form a filter run leaves it: the message with CRLF line ends and one
  // more CRLF after it.
  void storeSpam(const std::string& name, const std::string& from, const std::string& subject) {
    program.write("spam/" + name + ".txt", MailRig::withCrLf(MailRig::messageText(from, subject)) + "\r\n");
  }
  std::string spamFileOf(const std::string& uidl) { return program.read("spam/" + uidl + ".txt"); }

  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
};

TEST_F(VerdictActionsTest, NotSpamRestoresThenListsTheSenderAndRemovesTheFile) {
  // The address is listed in lower case although the banner keeps the sender as the mail spells
  // it.
  storeSpam("u1", "Ann <Ann@Example.org>", "Your invoice");
  EXPECT_EQ(notSpam("u1.txt"), "Restored to " + user.address +
                                   ": 'Your invoice' from Ann <Ann@Example.org>; ann@example.org added to the FriendList");
  // Delivery through Postfix goes on after the SMTP server has accepted the message, so the
  // mailbox has to be waited for before it is read.
  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  EXPECT_NE(rig().serverMessages(user).at(0).text.find("Subject: Your invoice"), std::string::npos);
  // The new entry stands before the old one, so the list is kept sorted and not merely appended
  // to.
  EXPECT_EQ(program.read("data/friendlist.txt"), "ann@example.org\r\nzed@friends.example\r\n");
  EXPECT_FALSE(program.exists("spam/u1.txt"));

  // A sender already listed is reported as such and not entered twice; the full list is compared
  // after the last restore.
  storeSpam("u2", "zed@friends.example", "Again");
  EXPECT_EQ(notSpam("u2.txt"), "Restored to " + user.address +
                                   ": 'Again' from zed@friends.example; zed@friends.example was on the FriendList already");
  // A From of group syntax without members holds no address, so the message is restored and the
  // list stays as it is.
  storeSpam("u3", "undisclosed-recipients:;", "No address");
  EXPECT_EQ(notSpam("u3.txt"), "Restored to " + user.address +
                                   ": 'No address' from undisclosed-recipients:;; it has no sender address to add to "
                                   "the FriendList");
  storeSpam("u4", "\"><b>x</b> <Eve@X.example>", "Unbalanced quote");  // no address to the parser
  // Only the end of the banner is compared: although the broken quote hides the address from the
  // parser, the one in angle brackets is still found and listed in lower case.
  EXPECT_TRUE(notSpam("u4.txt").ends_with("; eve@x.example added to the FriendList"));
  EXPECT_EQ(program.read("data/friendlist.txt"), "ann@example.org\r\neve@x.example\r\nzed@friends.example\r\n");
}

// A second click on the same button, its job queued behind the first, finds the message gone and sends nothing.
TEST_F(VerdictActionsTest, NotSpamClickedTwiceRestoresOnce) {
  storeSpam("u1", "Ann <ann@example.org>", "Hello");
  VerdictMailDone first = notSpamSend(job("u1.txt"), state().log);
  // Runs before the first click is finished, so the message must be out of reach as soon as
  // notSpamSend has restored it. If that waited for notSpamFinish, this call would send the mail a
  // second time.
  VerdictMailDone second = notSpamSend(job("u1.txt"), state().log);
  EXPECT_TRUE(notSpamFinish(std::move(first), state().folder, state().log).starts_with("Restored to "));
  EXPECT_EQ(notSpamFinish(std::move(second), state().folder, state().log),
            "Nothing was done: the spam file u1.txt is not in the SpamBox.");
  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  // Waits a little for a second copy, as one sent by mistake could arrive late.
  EXPECT_FALSE(rig().waitForMessageCount(user, 2, 500));
}

// An SMTP server that takes every message to the end of its data and then refuses it for good.
void refuseAtTheEndOfTheData(testing::ScriptServer::Peer& peer) {
  peer.send("220 refusing\r\n");
  bool inData = false;
  // Keeps answering until QUIT or until the client hangs up, so the client can end its session in
  // order after the refusal.
  for (auto line = peer.readLine(); line; line = peer.readLine()) {
    // Between DATA and the lone "." the lines belong to the message and get no reply. Testing this
    // first also keeps a message line that starts with DATA or QUIT from being taken for a
    // command.
    if (inData) {
      if (*line == ".") peer.send("554 5.7.1 Message rejected as spam\r\n");
      inData = *line != ".";
    } else if (line->starts_with("DATA")) {
      peer.send("354 go on\r\n");
      inData = true;
    } else if (line->starts_with("QUIT")) {
      return peer.send("221 bye\r\n");
    } else {
      // EHLO gets this bare 250 as well, with no extensions listed, so the server offers neither
      // STARTTLS nor a log-on.
      peer.send("250 ok\r\n");
    }
  }
}

// An SMTP server that greets with a refusal and then waits for the QUIT.
void refuseAtTheGreeting(testing::ScriptServer::Peer& peer) {
  peer.send("554 5.3.2 Not taking mail now\r\n");
  for (auto line = peer.readLine(); line; line = peer.readLine())
    if (line->starts_with("QUIT")) return peer.send("221 bye\r\n");
}

// A restore that does not reach the Inbox changes nothing else, and the banner gives the server's answer, at the
// log-on too.
TEST_F(VerdictActionsTest, NotSpamThatCannotBeRestoredLeavesListAndFileAlone) {
  testing::ScriptServer refusing(refuseAtTheEndOfTheData);
  testing::ScriptServer notGreeting(refuseAtTheGreeting);
  testing::ScriptServer withoutTls(refuseAtTheEndOfTheData);  // offers no TLS, so no password goes to it
  // Each banner starts with the message concerned, and only the reason after it differs by case.
  const std::string named = "Not restored: 'Hello' from Ann <ann@example.org>: ";
  struct Case {
    std::string smtpServer, smtpUser, password;
    std::string banner;
    bool rigWordsFollow = false;  // the rig's own words of the refusal follow the banner's start
  } cases[] = {
      {rig().smtpServer(), user.name, "wrong-password", named + "the SMTP server refused the log-on (535 ", true},
      {refusing.address(), "", "", named + "the SMTP server refused it (554 5.7.1 Message rejected as spam)."},
      {withoutTls.address(), "ann", "secret",
       named + "the log-on to the SMTP server failed: the server offers no TLS."},
      {notGreeting.address(), "", "", named + "cannot connect to the SMTP server (554 5.3.2 Not taking mail now)."},
      {"127.0.0.1:1", "", "", named + "cannot connect to the SMTP server."},
  };
  // Stored once for all the cases: each refusal must leave the file in place, or the next case
  // would fail with "not in the SpamBox".
  storeSpam("u1", "Ann <ann@example.org>", "Hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smtpServer);
    state().settings.SMTP_SERVER = c.smtpServer;
    state().settings.SMTP_USER = c.smtpUser;
    state().settings.SMTP_PASSWORD = c.password;
    const std::string banner = notSpam("u1.txt");
    // The rig's wording after the code is not fixed here, so just the start up to "(535 " and the
    // closing bracket are compared.
    if (c.rigWordsFollow)
      EXPECT_TRUE(banner.starts_with(c.banner) && banner.ends_with(").")) << banner;
    else
      EXPECT_EQ(banner, c.banner);
    EXPECT_TRUE(program.exists("spam/u1.txt"));
    EXPECT_EQ(program.read("data/friendlist.txt"), "zed@friends.example\r\n");
  }
  // Looked at once after all the cases, as none of them may have delivered anything.
  EXPECT_FALSE(rig().waitForMessageCount(user, 1, 300));
}

TEST_F(VerdictActionsTest, NotSpamForANameThatReachesNoSpamFileDoesNothing) {
  // A real message one level above the spam folder, so "../secret.txt" leads to an existing file
  // and is refused for leaving the folder, not for being absent.
  program.write("secret.txt", MailRig::withCrLf(MailRig::messageText("s@x.example", "secret")));
  // In turn a file that does not exist, a path out of the folder, a name without its ".txt", and
  // an empty name. All get the same answer and send no mail.
  for (const std::string name : {"gone.txt", "../secret.txt", "u1", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(notSpam(name), "Nothing was done: the spam file " + name + " is not in the SpamBox.");
  }
  EXPECT_TRUE(program.exists("secret.txt"));
  EXPECT_EQ(program.read("data/friendlist.txt"), "zed@friends.example\r\n");
  EXPECT_FALSE(rig().waitForMessageCount(user, 1, 300));
}

TEST_F(VerdictActionsTest, SpamMovesTheMessageIntoTheSpamBoxAndItsSenderOntoTheEnemyList) {
  rig().deliver(user, {MailRig::messageText("Bob <bob@ads.example>", "Cheap offer", "Buy now.\n"),
                       MailRig::messageText("Cy <cy@x.example>", "Stays")});
  // The UIDLs come in the order of delivery, so uidls[0] is Bob's message and uidls[1] the one
  // that has to stay.
  const Lines uidls = rig().serverUidls(user);
  // Read before the move, since afterwards the server no longer has the text to compare the spam
  // file with.
  const std::string text = rig().serverMessages(user).at(0).text;
  // The log may already hold lines at this point, so the later comparison starts at this count and
  // sees just what the click wrote.
  const std::size_t before = testing::loggedMessages(state().log).size();

  EXPECT_EQ(isSpam(uidls[0]), "Moved to the SpamBox: 'Cheap offer' from Bob <bob@ads.example>; bob@ads.example "
                              "added to the EnemyList");
  EXPECT_EQ(spamFileOf(uidls[0]), text + "\r\n") << "as a filter run writes it";
  EXPECT_EQ(rig().serverUidls(user), Lines{uidls[1]});
  EXPECT_EQ(program.read("data/enemylist.txt"), "bob@ads.example\r\n");
  const Lines logged = testing::loggedMessages(state().log);
  // The order matters too: the removal is logged by the mail half and the list entry after it by
  // the finishing half.
  EXPECT_EQ(Lines(logged.begin() + static_cast<long>(before), logged.end()),
            (Lines{"Removing spam from Bob <bob@ads.example>", "EnemyList add: bob@ads.example"}));
}

TEST_F(VerdictActionsTest, SpamInTestModeIsCopiedButStaysOnTheServer) {
  rig().deliver(user, {MailRig::messageText("Bob <bob@ads.example>", "Cheap offer")});
  const Lines uidls = rig().serverUidls(user);
  // Test mode holds back the deletion but not the list: the sender goes onto the EnemyList all the
  // same.
  EXPECT_EQ(isSpam(uidls[0], true), "Copied to the SpamBox: 'Cheap offer' from Bob <bob@ads.example>; test mode is "
                                    "on, so it stays on the server; bob@ads.example added to the EnemyList");
  EXPECT_TRUE(program.exists("spam/" + uidls[0] + ".txt"));
  EXPECT_EQ(rig().serverUidls(user), uidls);
  // The list entry is the last line in the log, while the notice about test mode is looked for in
  // the window's text.
  EXPECT_NE(testing::loggedMessages(state().log).back().find("EnemyList add"), std::string::npos);
  EXPECT_NE(state().log.windowText().find("**TEST MODE: Msg copied to SpamBox, not removed from InBox"),
            std::string::npos);
}

// The button of an older page names a message that another page moved meanwhile: nothing happens to any other.
TEST_F(VerdictActionsTest, SpamForAMessageNoLongerOnTheServerDoesNothing) {
  rig().deliver(user, {MailRig::messageText("Bob <bob@ads.example>", "One"),
                       MailRig::messageText("Cy <cy@x.example>", "Two")});
  const Lines uidls = rig().serverUidls(user);
  // This first click stands for the other page; the same UIDL is then used again as an old page
  // would.
  ASSERT_NE(isSpam(uidls[0]).find("Moved to the SpamBox"), std::string::npos);
  // Emptied after the first click put Bob on it, so that an entry made by either of the next two
  // clicks would show.
  program.write("data/enemylist.txt", "");

  EXPECT_EQ(isSpam(uidls[0]), "Nothing was done: the message " + uidls[0] + " is not on the server any more.");
  EXPECT_EQ(isSpam("no-such-uidl"), "Nothing was done: the message no-such-uidl is not on the server any more.");
  // Cy's message has moved up to first place on the server, so a click that went by position
  // instead of UIDL would take the wrong one.
  EXPECT_EQ(rig().serverUidls(user), Lines{uidls[1]});
  EXPECT_EQ(program.read("data/enemylist.txt"), "");
  EXPECT_FALSE(program.exists("spam/" + uidls[1] + ".txt"));
}

// A log-on that fails does nothing, and the banner gives the server's answer as the restore's does, over either
// protocol.
TEST_F(VerdictActionsTest, SpamWhoseLogOnFailsDoesNothingAndQuotesTheServer) {
  rig().deliver(user, {MailRig::messageText("Bob <bob@ads.example>", "One")});
  const Lines uidls = rig().serverUidls(user);
  // Its answer to CAPA lists USER but not STLS, so the client learns that TLS is not on offer and
  // must give up before it sends the password.
  testing::ScriptServer withoutTls([](testing::ScriptServer::Peer& peer) {
    peer.send("+OK ready\r\n");
    while (const auto line = peer.readLine()) peer.send(line->starts_with("CAPA") ? "+OK\r\nUSER\r\n.\r\n" : "+OK\r\n");
  });
  struct Case {
    std::string protocol, server, password;
    std::string banner;
  } cases[] = {
      {"POP3", rig().popServer(), "wrong-password",
       "Nothing was done: cannot log onto the POP3 server (-ERR [AUTH] Authentication failed.)."},
      {"IMAP", rig().imapServer(), "wrong-password",
       "Nothing was done: cannot log onto the IMAP server (NO [AUTHENTICATIONFAILED] Authentication failed.)."},
      {"POP3", withoutTls.address(), user.password,
       "Nothing was done: the log-on to the POP3 server failed: the server offers no TLS."},
      {"POP3", "127.0.0.1:1", user.password, "Nothing was done: cannot log onto the POP3 server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    // A reference, so the changes reach the state that job() reads. Each case sets protocol,
    // server and password again, because the settings carry over from the case before.
    Settings& settings = state().settings;
    settings.MAIL_PROTOCOL = c.protocol;
    (c.protocol == "IMAP" ? settings.IMAP_SERVER : settings.POP_SERVER) = c.server;
    settings.POP_PASSWORD = c.password;
    // The recorder collects events across the cases; cleared here, the comparison below shows
    // exactly one beep for each failed log-on.
    notice.events.clear();
    EXPECT_EQ(isSpam(uidls[0]), c.banner);
    EXPECT_EQ(notice.events, Lines{"beep"});
    EXPECT_NE(state().log.windowText().find("**Cannot log onto " + c.protocol + " server!"), std::string::npos);
  }
  // After all the failed log-ons the mailbox, the SpamBox and the EnemyList are as they were.
  EXPECT_EQ(rig().serverUidls(user), uidls);
  EXPECT_FALSE(program.exists("spam/" + uidls[0] + ".txt"));
  EXPECT_EQ(program.read("data/enemylist.txt"), "");
}

// Its length is sent as the LIST size and as the IMAP literal's byte count, both taken from
// size(), so the text can be changed freely. It has to end in CRLF, because RETR sends the closing
// "." right behind it.
const std::string kOffer = "From: Bob <bob@ads.example>\r\nSubject: offer\r\n\r\nBuy now.\r\n";

// A POP3 mailbox of the one message "uid-1" that refuses the command `refused` and takes every other.
testing::ScriptServer::Script popRefusing(const std::string& refused) {
  // Captures a copy, since the script runs later, when the argument it was made from may be gone.
  return [refused](testing::ScriptServer::Peer& peer) {
    peer.send("+OK ready\r\n");
    for (auto line = peer.readLine(); line; line = peer.readLine()) {
      // For a command without arguments find() returns npos and substr() takes the whole line, so
      // "QUIT" and "RETR 1" both give their verb.
      const std::string verb = line->substr(0, line->find(' '));
      // Tested before the regular answers, so a verb that has one, such as UIDL, can be refused as
      // well.
      if (verb == refused) peer.send("-ERR not now\r\n");
      else if (verb == "CAPA") peer.send("+OK\r\nUIDL\r\nUSER\r\n.\r\n");
      else if (verb == "UIDL") peer.send("+OK\r\n1 uid-1\r\n.\r\n");
      else if (verb == "LIST") peer.send("+OK\r\n1 " + std::to_string(kOffer.size()) + "\r\n.\r\n");
      else if (verb == "RETR") peer.send("+OK\r\n" + kOffer + ".\r\n");
      else peer.send("+OK\r\n");
      // Stands after the reply, so the session ends at QUIT even when QUIT is the command refused.
      if (verb == "QUIT") return;
    }
  };
}

// An IMAP folder of the one message of UID 4 under UIDVALIDITY 7 ("7-4") that refuses the commands starting with
// `refused` and takes every other.
testing::ScriptServer::Script imapRefusing(const std::string& refused) {
  return [refused](testing::ScriptServer::Peer& peer) {
    peer.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    for (auto line = peer.readLine(); line; line = peer.readLine()) {
      const std::string tag = line->substr(0, line->find(' '));
      // Relies on the form "tag command"; the tag has to come back in the closing reply for the
      // client to match it to its command.
      const std::string command = line->substr(tag.size() + 1);
      // Data lines go out before the tagged OK, as IMAP requires. They stay empty for commands
      // that need none, such as LOGIN or UID STORE.
      std::string untagged;
      if (command == "CAPABILITY") untagged = "* CAPABILITY IMAP4rev1 UIDPLUS\r\n";
      else if (command.starts_with("SELECT")) untagged = "* 1 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n";
      else if (command == "UID SEARCH UNDELETED") untagged = "* SEARCH 4\r\n";
      else if (command == "UID FETCH 4 (UID RFC822.SIZE)")
        untagged = "* 1 FETCH (UID 4 RFC822.SIZE " + std::to_string(kOffer.size()) + ")\r\n";
      else if (command == "UID FETCH 4 (UID BODY.PEEK[])")
        untagged = "* 1 FETCH (UID 4 BODY[] {" + std::to_string(kOffer.size()) + "}\r\n" + kOffer + ")\r\n";
      // A prefix is compared, so "UID FETCH 4 (UID BODY" refuses fetching the text while the size
      // query "UID FETCH 4 (UID RFC822.SIZE)" still works. A refusal sends no untagged data.
      if (command.starts_with(refused)) peer.send(tag + " NO not now\r\n");
      else peer.send(untagged + tag + " OK done\r\n");
      if (command == "LOGOUT") return;
    }
  };
}

// What the Spam action says when the mail server fails it after the log-on names the protocol in use.
TEST(SpamAction, AServerThatFailsItLaterIsNamedByItsProtocol) {
  // Says "Copied", not "Moved", because the deletion failed. By then the spam file is in place, so
  // the sender is still listed, and the server's failure follows on a line of its own.
  const std::string listed = "Copied to the SpamBox: 'offer' from Bob <bob@ads.example>; bob@ads.example added to "
                             "the EnemyList\r\n";
  // The refused text is a whole verb for POP3 and the start of a command for IMAP. A refusal up to
  // fetching the message means nothing was done; from DELE, QUIT or UID STORE on, copy and list
  // entry stand.
  struct Case {
    const char *protocol, *refused, *uidl;
    std::string banner;
  } cases[] = {
      {"POP3", "UIDL", "uid-1", "Nothing was done: the POP3 server did not list its messages."},
      {"POP3", "RETR", "uid-1", "Nothing was done: the POP3 server did not send the message uid-1; it stays there."},
      {"POP3", "DELE", "uid-1",
       listed + "The POP3 server refused to delete 'offer' from Bob <bob@ads.example>; it stays there."},
      {"POP3", "QUIT", "uid-1",
       listed + "The POP3 server did not confirm the deletion; the mail may still be on the server."},
      {"IMAP", "UID SEARCH", "7-4", "Nothing was done: the IMAP server did not list its messages."},
      {"IMAP", "UID FETCH 4 (UID BODY", "7-4",
       "Nothing was done: the IMAP server did not send the message 7-4; it stays there."},
      {"IMAP", "UID STORE", "7-4",
       listed + "The IMAP server refused to delete 'offer' from Bob <bob@ads.example>; it stays there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " refusing " + c.refused);
    // A new program folder for each case, so no spam file or EnemyList entry of an earlier case
    // can affect the banner.
    testing::TempProgramFolder program;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    const bool imap = std::string(c.protocol) == "IMAP";
    testing::ScriptServer server(imap ? imapRefusing(c.refused) : popRefusing(c.refused));
    AppState& state = program.state();
    Settings& settings = state.settings;
    settings.MAIL_PROTOCOL = c.protocol;
    (imap ? settings.IMAP_SERVER : settings.POP_SERVER) = server.address();
    settings.POP_ACCOUNT = "user";
    settings.POP_PASSWORD = "secret";
    // Neither script offers TLS, so without this the log-on itself would fail and the refused
    // command would never be reached.
    settings.ALLOW_PLAIN_TEXT = true;
    const VerdictJob job{c.uidl, settings, state.folder, false, 2};
    EXPECT_EQ(isSpamFinish(isSpamCopy(job, state.log), state.folder, state.log), c.banner);
  }
}

// No spam file can be made (the SpamBox folder is gone): the message stays on the server, the list unchanged.
TEST_F(VerdictActionsTest, SpamThatCannotBeCopiedStaysOnTheServer) {
  rig().deliver(user, {MailRig::messageText("Bob <bob@ads.example>", "Cheap offer")});
  const Lines uidls = rig().serverUidls(user);
  // Removed only now, after SetUp made it, so the log-on and fetch succeed and writing the spam
  // file is the step that fails.
  QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
  EXPECT_EQ(isSpam(uidls[0]),
            "Nothing was done: 'Cheap offer' from Bob <bob@ads.example> could not be copied to the SpamBox; it stays "
            "on the server.");
  EXPECT_EQ(rig().serverUidls(user), uidls);
  EXPECT_EQ(program.read("data/enemylist.txt"), "");
}

// A server that deletes at QUIT whatever a session retrieved (EXPIRE 0): Spam removes the message only when it is
// to go, that is outside test mode and once its spam file is in place; otherwise the session ends without QUIT.
TEST_F(VerdictActionsTest, SpamOnAServerThatExpiresWhatIsRetrievedRemovesOnlyWhatIsToGo) {
  // The deleted set is what the server has dropped by the end of the session. With EXPIRE 0
  // fetching uid-2 and then sending QUIT would remove it even without DELE, so test mode and a
  // failed copy must both show an empty set.
  const struct {
    const char* name;
    bool testMode, spamFolder;
    std::set<std::string> deleted;
    std::string bannerStart;
  } cases[] = {
      {"test mode", true, true, {}, "Copied to the SpamBox: 'two' from two@example.com; test mode is on"},
      {"test mode off", false, true, {"uid-2"}, "Moved to the SpamBox: 'two' from two@example.com"},
      {"no spam file can be made", false, false, {}, "Nothing was done: 'two' from two@example.com could not be copied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, or the uid-2.txt of the first case would hide a missing
    // copy in the second. In the last case the folder then stays away, which makes the copy fail.
    QDir(QString::fromStdString(program.path("spam"))).removeRecursively();
    if (c.spamFolder) QDir().mkpath(QString::fromStdString(program.path("spam")));
    // A new script and server for each case, so the deletions counted below come from this one
    // session.
    testing::Pop3Script script;
    script.capabilities += "EXPIRE 0\r\n";
    testing::ScriptServer server(script.script());
    state().settings.POP_SERVER = server.address();
    state().settings.POP_ACCOUNT = "user";
    state().settings.POP_PASSWORD = "secret";
    state().settings.ALLOW_PLAIN_TEXT = true;
    EXPECT_TRUE(isSpam("uid-2", c.testMode).starts_with(c.bannerStart));
    // The file is there exactly when the folder was: test mode copies too, and a failed copy
    // leaves nothing behind.
    EXPECT_EQ(program.exists("spam/uid-2.txt"), c.spamFolder);
    EXPECT_EQ(testing::deletedOnExpiringServer(server), c.deleted);
  }
}

}  // namespace
}  // namespace grelvane
