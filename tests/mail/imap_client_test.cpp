/*
 * Runs MailClient in IMAP mode against a live mail server supplied by the test rig, and checks
 * each result through a second session that does not use MailClient. Each test delivers messages
 * to the fixture's user, builds a client with client(), logs on, then lists, fetches or removes.
 * folderUidls() then tells what the folder really holds. Notices from every client of a test
 * collect in one shared list, so their order and the point at which it is cleared matter.
 */
#include <gtest/gtest.h>
#include <sstream>

#include "mail/mail_client.h"
#include "support/mail_rig.h"

// The IMAP side of MailClient against the rig's Dovecot.
namespace grelvane::testing {
namespace {

class ImapClientTest : public MailRigTest {
 protected:
  // Only configures the client; each test calls popLogon() itself, so it can first change the
  // password, folder or junk folder. The notice callback captures the fixture, which must outlive
  // the client.
  std::unique_ptr<MailClient> client(const std::string& server = {}) {
    auto mail = std::make_unique<MailClient>();
    mail->imap = true;
    mail->imapServer = server.empty() ? rig().imapServer() : server;
    mail->popAccount = user.name;
    mail->popPassword = user.password;
    mail->logNotice = [this](const std::string& line) { notices.push_back(line); };
    return mail;
  }
  // "<UIDVALIDITY>-<UID>" of each message in the folder, by a session of the rig's own.
  std::vector<std::string> folderUidls(const std::string& folder = "INBOX") {
    std::string validity;
    std::vector<std::string> uidls;
    // SELECT has to come first: its answer carries the UIDVALIDITY that prefixes each UID of the
    // later SEARCH line. With "[UIDVALIDITY 7]" and "* SEARCH 4 9" the result is "7-4" and "7-9";
    // an empty folder gives an empty list.
    for (const std::string& line : rig().imapCommands(user, {"SELECT \"" + folder + "\"", "UID SEARCH ALL"})) {
      if (const auto at = line.find("[UIDVALIDITY "); at != std::string::npos)
        validity = line.substr(at + 13, line.find(']', at) - at - 13);
      if (line.rfind("* SEARCH", 0) != 0) continue;
      std::istringstream uids(line.substr(8));
      for (std::string uid; uids >> uid;) uidls.push_back(validity + "-" + uid);
    }
    return uidls;
  }
  std::vector<std::string> notices;
};

TEST_F(ImapClientTest, ListsFetchesAndDeletesTheMessagesOfTheFolderByUidl) {
  // The lines that start with a dot, and the one that is a dot alone, must come back unchanged: a
  // literal is delimited by its byte count, not by a dot line.
  const std::string dotted = "From: dots@example.com\nSubject: dots\n\n.starts with a dot\n.\nlast line\n";
  rig().deliver(user, {MailRig::messageText("Joe Doe <joe@example.com>", "First"),
                       MailRig::messageText("=?utf-8?q?J=C3=B6rg?= <jorg@example.com>", "=?iso-8859-1?q?Gr=FC=DFe?="),
                       dotted});
  const auto uidls = folderUidls();
  ASSERT_EQ(uidls.size(), 3u);
  auto mail = client();
  ASSERT_TRUE(mail->popLogon());
  EXPECT_TRUE(notices.empty());  // STARTTLS went first: no plain-text log-on to report
  const auto list = mail->listMessages(1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].from, "Joe Doe <joe@example.com>");
  EXPECT_EQ((*list)[0].date, 1075583100);
  // Both headers were delivered as encoded words, one in UTF-8 and one in ISO-8859-1; the listing
  // gives both as UTF-8.
  EXPECT_EQ((*list)[1].from, "Jörg <jorg@example.com>");
  EXPECT_EQ((*list)[1].subject, "Grüße");
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ((*list)[i].uidl, uidls[i]);
    EXPECT_EQ((*list)[i].number, static_cast<int>(i + 1));
  }
  EXPECT_EQ(mail->listUidls(), uidls);

  const auto message = mail->fetchMessage(uidls[2]);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->wholeText, MailRig::withCrLf(dotted));
  EXPECT_EQ(message->size, static_cast<int32_t>(MailRig::withCrLf(dotted).size()));
  EXPECT_EQ(message->uidl, uidls[2]);
  EXPECT_FALSE(mail->fetchMessage("1-" + uidls[2].substr(uidls[2].find('-') + 1)));  // another UIDVALIDITY

  ASSERT_TRUE(mail->deleteMessage(uidls[1]));
  // Deleting a message that is already gone reports failure, not a silent success.
  EXPECT_FALSE(mail->deleteMessage(uidls[1]));
  EXPECT_EQ(folderUidls(), (std::vector<std::string>{uidls[0], uidls[2]}));
}

// A message another mail program marked \Deleted is not listed, and no removal of Grelvane's expunges it.
TEST_F(ImapClientTest, AMessageMarkedDeletedByAnotherClientIsLeftForThatClient) {
  rig().deliver(user, {MailRig::messageText("a@example.com", "one"), MailRig::messageText("b@example.com", "two"),
                       MailRig::messageText("c@example.com", "three")});
  const auto uidls = folderUidls();
  // The flag is set without an EXPUNGE, so the message stays in the folder, and folderUidls()
  // still counts it because it searches ALL.
  rig().imapCommands(user, {"SELECT INBOX", "UID STORE " + uidls[0].substr(uidls[0].find('-') + 1) +
                                                " +FLAGS (\\Deleted)"});
  auto mail = client();
  ASSERT_TRUE(mail->popLogon());
  EXPECT_EQ(mail->listUidls(), (std::vector<std::string>{uidls[1], uidls[2]}));
  ASSERT_TRUE(mail->deleteMessage(uidls[2]));
  EXPECT_EQ(folderUidls(), (std::vector<std::string>{uidls[0], uidls[1]}));
}

TEST_F(ImapClientTest, LogsOnOverStartTlsOrTlsFromTheStartAndNeverSendsThePasswordOtherwise) {
  rig().deliver(user, {MailRig::messageText("a@example.com", "one")});
  EXPECT_TRUE(client(rig().imapsServer())->popLogon());
  EXPECT_TRUE(notices.empty());

  auto wrongPassword = client();
  wrongPassword->popPassword = "wrong";
  EXPECT_FALSE(wrongPassword->popLogon());

  auto missingFolder = client();
  missingFolder->imapFolder = "Nowhere";
  EXPECT_FALSE(missingFolder->popLogon());
  ASSERT_FALSE(notices.empty());
  // Only the last notice is compared, since the wrong password before it may have left notices in
  // the same list.
  EXPECT_EQ(notices.back(), "**Cannot log onto IMAP server " + rig().imapServer() +
                                ": the folder Nowhere cannot be selected");

  rig().trustCertificate(false);
  notices.clear();
  EXPECT_FALSE(client()->popLogon());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind("**Cannot log onto IMAP server " + rig().imapServer() + ": certificate not trusted", 0),
            0u)
      << notices[0];
  rig().trustCertificate();
}

// The spam a run marks leaves the folder at the end: moved to the junk folder (created when missing), by MOVE or,
// without it, by COPY and UID EXPUNGE; without UIDPLUS nothing is removed, and the reason comes back.
TEST_F(ImapClientTest, MarkedSpamIsMovedOrRemovedOnlyByCommandsThatNameJustIt) {
  // Each case delivers three messages and marks two: where removal works, one is left; where it is
  // refused, all three stay and refused is 2.
  struct Case {
    std::string server;
    std::string junk;
    std::size_t left, inJunk;
    int refused;
  } cases[] = {
      {rig().imapServer(), "Junk", 1, 2, 0},
      {rig().imapServerWithoutMove(), "Junk", 1, 2, 0},
      {rig().imapServer(), "", 1, 0, 0},
      {rig().imapServerWithoutUidplus(), "Junk", 3, 0, 2},
      {rig().imapServerWithoutUidplus(), "", 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " " + c.junk);
    // A fresh user per case keeps the counts independent; client() and folderUidls() both read
    // this member, so it is replaced before either runs.
    user = rig().createUser();
    rig().deliver(user, {MailRig::messageText("a@example.com", "one"), MailRig::messageText("b@example.com", "two"),
                         MailRig::messageText("c@example.com", "three")});
    auto mail = client(c.server);
    mail->imapJunkFolder = c.junk;
    ASSERT_TRUE(mail->popLogon());
    ASSERT_TRUE(mail->listMessages(0));
    // Planned numbers are positions in the listing. fetchNext() takes no number, so the loop below
    // must follow the planned order for markForDeletion() to name the message just read.
    mail->planFetches({1, 3});
    for (int number : {1, 3}) {
      std::string text;
      EXPECT_EQ(mail->fetchNext([&text](std::string_view line) { text.append(line); }).end, Transfer::Done);
      mail->markForDeletion(number);
    }
    // Marking alone removes nothing; the folder is counted only after this call, which carries out
    // the removals and reports those refused.
    const PopEnding ending = mail->popQuit();
    EXPECT_TRUE(ending.quitAccepted);
    EXPECT_EQ(ending.refusedDeletions, c.refused);
    EXPECT_EQ(ending.problem.empty(), c.refused == 0) << ending.problem;
    EXPECT_EQ(folderUidls().size(), c.left);
    if (!c.junk.empty() && c.inJunk > 0) {
      EXPECT_EQ(rig().folderMessageCount(user, c.junk), c.inJunk);
    }
  }
}

}  // namespace
}  // namespace grelvane::testing
