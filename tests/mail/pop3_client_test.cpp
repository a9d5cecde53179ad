/*
 * Drives MailClient through POP3 sessions against a real server: logging on, listing, fetching and
 * deleting by UIDL, and failing to log on. A typical test delivers messages through the rig, takes
 * the server's own UIDLs as the reference, and then builds a client, which has to log on before it
 * can list or fetch. Deletions are checked from outside through the rig, because they reach the
 * mailbox when the client is destroyed. Notices that the client logs gather in the fixture, where
 * the certificate and logon tests inspect them.
 */
#include <gtest/gtest.h>

#include "mail/mail_client.h"
#include "support/mail_rig.h"

// The POP3 side of MailClient against the rig's Dovecot.
namespace grelvane::testing {
namespace {

class Pop3ClientTest : public MailRigTest {
 protected:
  // Returns a client that is configured but not connected, so a test can still change popPassword
  // or popPipelining before popLogon(). An empty server selects the rig's plain-port server.
  std::unique_ptr<MailClient> client(const std::string& server = {}) {
    auto mail = std::make_unique<MailClient>();
    mail->popServer = server.empty() ? rig().popServer() : server;
    mail->popAccount = user.name;
    mail->popPassword = user.password;
    // Capturing this is sound because the clients live in the test body and are destroyed before
    // the fixture that holds the notices.
    mail->logNotice = [this](const std::string& line) { notices.push_back(line); };
    return mail;
  }
  std::vector<std::string> notices;
};

TEST_F(Pop3ClientTest, ListsHeadersOfEveryMessageInServerOrder) {
  // Four kinds of header: plain ASCII, encoded words in two charsets, a missing Date, and raw
  // 8-bit bytes. Byte 0x80 is the telling one: it is the euro sign in Windows-1252 but a control
  // character in ISO-8859-1.
  rig().deliver(user, {MailRig::messageText("Joe Doe <joe@example.com>", "First"),
                       MailRig::messageText("=?utf-8?q?J=C3=B6rg?= <jorg@example.com>", "=?iso-8859-1?q?Gr=FC=DFe?="),
                       "From: no-date@example.com\nSubject: No date\n\nbody\n",
                       "From: Jos\xe9 <jose@example.com>\nSubject: caf\xe9 \x80 10\n\nbody\n"});
  const auto uidls = rig().serverUidls(user);
  auto mail = client();
  ASSERT_TRUE(mail->popLogon());
  const auto list = mail->listMessages(1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].from, "Joe Doe <joe@example.com>");
  EXPECT_EQ((*list)[0].sender, "joe@example.com");
  EXPECT_EQ((*list)[0].subject, "First");
  EXPECT_EQ((*list)[0].date, 1075583100);  // Sat, 31 Jan 2004 21:05:00 +0000
  EXPECT_EQ((*list)[1].from, "Jörg <jorg@example.com>");
  EXPECT_EQ((*list)[1].subject, "Grüße");
  EXPECT_EQ((*list)[2].date, std::nullopt);
  EXPECT_EQ((*list)[3].from, "José <jose@example.com>");  // 8-bit text without an encoded word: Windows-1252
  EXPECT_EQ((*list)[3].subject, "café € 10");
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ((*list)[i].uidl, uidls[i]);
    EXPECT_GT((*list)[i].size, 0);
    // A header listing leaves wholeText empty; the full text comes from fetchMessage().
    EXPECT_TRUE((*list)[i].wholeText.empty());
  }
  EXPECT_EQ(mail->listUidls(), uidls);

  // With 0 the entries still carry UIDL and size, but the header fields stay empty.
  const auto sizesOnly = mail->listMessages(0);
  ASSERT_TRUE(sizesOnly);
  EXPECT_EQ((*sizesOnly)[2].uidl, uidls[2]);
  EXPECT_EQ((*sizesOnly)[2].size, (*list)[2].size);
  EXPECT_TRUE((*sizesOnly)[2].from.empty());
}

TEST_F(Pop3ClientTest, FetchesTheExactTextIncludingLinesThatStartWithADot) {
  // POP3 doubles a leading dot on the wire and ends the reply with a lone dot. The client has to
  // undo the doubling without taking the message's own "." line for the end, or "last line" would
  // be lost.
  const std::string text =
      "From: dots@example.com\nSubject: dots\n\n.starts with a dot\n..two dots\n.\nlast line\n";
  rig().deliver(user, {text});
  auto mail = client();
  ASSERT_TRUE(mail->popLogon());
  const std::string uidl = rig().serverUidls(user).at(0);
  const auto message = mail->fetchMessage(uidl);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->wholeText, MailRig::withCrLf(text));
  // The size counts the text with CR LF line ends, so it is larger than the literal above.
  EXPECT_EQ(message->size, static_cast<int32_t>(MailRig::withCrLf(text).size()));
  EXPECT_EQ(message->uidl, uidl);
  EXPECT_EQ(message->from, "dots@example.com");
  EXPECT_TRUE(message->hasTextBody);
  EXPECT_EQ(message->textBody, MailRig::withCrLf(".starts with a dot\n..two dots\n.\nlast line\n"));
}

TEST_F(Pop3ClientTest, FindsAUidlGivenInOtherLetterCaseAndRefusesUnknownOnes) {
  rig().deliver(user, {MailRig::messageText("a@example.com", "one")});
  auto mail = client();
  ASSERT_TRUE(mail->popLogon());
  const std::string uidl = rig().serverUidls(user).at(0);
  std::string upper = uidl;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Guards the test itself: a UIDL without letters would equal its upper-case form and prove
  // nothing about letter case.
  ASSERT_NE(upper, uidl);  // Dovecot's UIDLs here are lower-case hex
  EXPECT_TRUE(mail->fetchMessage(upper));
  EXPECT_FALSE(mail->fetchMessage("no-such-uidl"));
  EXPECT_FALSE(mail->deleteMessage("no-such-uidl"));
  EXPECT_TRUE(mail->listMessages());  // the session goes on after the refusals
}

TEST_F(Pop3ClientTest, DeletionsTakeEffectWhenTheInstanceIsReleased) {
  rig().deliver(user, {MailRig::messageText("a@example.com", "keep"), MailRig::messageText("b@example.com", "drop"),
                       MailRig::messageText("c@example.com", "keep too")});
  const auto uidls = rig().serverUidls(user);
  {
    // The inner scope matters: leaving it destroys the client and ends the session, which is what
    // makes the server carry out the deletion checked below.
    auto mail = client();
    ASSERT_TRUE(mail->popLogon());
    const auto before = mail->listMessages();
    ASSERT_TRUE(mail->deleteMessage(uidls[1]));
    // Once marked, a message is gone for this session: deleting it again or fetching it fails, and
    // listUidls() leaves it out.
    EXPECT_FALSE(mail->deleteMessage(uidls[1]));
    EXPECT_FALSE(mail->fetchMessage(uidls[1]));
    // The other messages keep their place in the listing taken before.
    EXPECT_EQ(mail->fetchMessage((*before)[2].uidl)->subject, "keep too");
    EXPECT_EQ(mail->listUidls(), (std::vector<std::string>{uidls[0], uidls[2]}));
    EXPECT_EQ(rig().serverUidls(user).size(), 3u);  // not yet: the session is still open
  }
  EXPECT_EQ(rig().serverUidls(user), (std::vector<std::string>{uidls[0], uidls[2]}));
}

TEST_F(Pop3ClientTest, LogsOnWithTlsFromTheStartOnPort995) {
  rig().deliver(user, {MailRig::messageText("a@example.com", "over TLS")});
  auto mail = client(rig().popsServer());
  ASSERT_TRUE(mail->popLogon());
  const auto list = mail->listMessages();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(0).subject, "over TLS");
}

TEST_F(Pop3ClientTest, RefusesAServerWhoseCertificateIsNotTrustedAndSaysWhy) {
  // Has to come before the clients connect, since each logon below is meant to meet the untrusted
  // certificate.
  rig().trustCertificate(false);
  EXPECT_FALSE(client()->popLogon()) << "STLS on the plain port";
  EXPECT_FALSE(client(rig().popsServer())->popLogon()) << "TLS on port 995";
  ASSERT_EQ(notices.size(), 2u);
  // rfind with position 0 matches only at the start of the line. The prefix is fixed, while the
  // reason that follows it may vary.
  EXPECT_EQ(notices[0].rfind("**Cannot log onto POP3 server " + rig().popServer() + ": certificate not trusted: ", 0), 0u)
      << notices[0];
  EXPECT_EQ(notices[1].rfind("**Cannot log onto POP3 server " + rig().popsServer() + ": certificate not trusted: ", 0),
            0u)
      << notices[1];
}

TEST_F(Pop3ClientTest, FailsTheLogonWithAWrongPasswordOrAnUnreachableServer) {
  auto wrong = client();
  wrong->popPassword = "not-the-password";
  EXPECT_FALSE(wrong->popLogon());
  EXPECT_FALSE(wrong->listMessages());

  auto unsafe = client();
  // A POP3 command ends at CR LF, so this password sent as it stands would put a second command,
  // DELE 1, on the wire.
  unsafe->popPassword = user.password + "\r\nDELE 1";
  EXPECT_FALSE(unsafe->popLogon());

  auto nobody = client("127.0.0.1:1");
  EXPECT_FALSE(nobody->popLogon());
  auto badSetting = client("127.0.0.1:notaport");
  EXPECT_FALSE(badSetting->popLogon());
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(notices.empty()) << "no failure here is for want of TLS: " << notices.front();
}

TEST_F(Pop3ClientTest, ListsAMailboxOf10001MessagesPipelinedAndOneAtATimeAlike) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10001; ++i)
    texts.push_back(MailRig::messageText("sender" + std::to_string(i) + "@example.com", "Message " + std::to_string(i)));
  rig().deliver(user, texts);
  auto mail = client();
  ASSERT_TRUE(mail->popLogon());
  const auto list = mail->listMessages();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 10001u);
  // Samples the first, a middle and the last entry; a reply matched to the wrong request would
  // show as a shifted number.
  for (std::size_t i : {std::size_t{0}, std::size_t{4711}, std::size_t{10000}}) {
    EXPECT_EQ((*list)[i].subject, "Message " + std::to_string(i));
    EXPECT_EQ((*list)[i].sender, "sender" + std::to_string(i) + "@example.com");
  }
  EXPECT_EQ(mail->listUidls()->size(), 10001u);

  auto lockStep = client();
  lockStep->popPipelining = false;
  ASSERT_TRUE(lockStep->popLogon());
  const auto stepList = lockStep->listMessages();
  ASSERT_TRUE(stepList);
  ASSERT_EQ(stepList->size(), list->size());
  // Steps of 997 compare eleven entries, 0 to 9970, which is enough to reveal a shift between the
  // two modes.
  for (std::size_t i = 0; i < list->size(); i += 997) {
    EXPECT_EQ((*stepList)[i].uidl, (*list)[i].uidl);
    EXPECT_EQ((*stepList)[i].subject, (*list)[i].subject);
  }
}

}  // namespace
}  // namespace grelvane::testing
