#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace grelvane::testing {

// One mailbox of the rig: the POP3 account, its password and its address (name@test.local). Postfix accepts mail
// for any address of test.local and hands it to the mailbox of that name.
struct MailUser {
  std::string name;
  std::string password;
  std::string address;
};

// A message as the POP3 server holds it: its UIDL and its whole text (CR LF line ends, dot-unstuffed).
struct ServerMessage {
  std::string uidl;
  std::string text;
};

// The private Dovecot and Postfix that tests/rig/mail-rig.sh started in the folder $GRELVANE_RIG, read from the
// folder's "env" file. Everything it does goes straight to the servers and the maildirs, never through MailClient,
// so a test can check MailClient against it. The helpers throw std::runtime_error when the rig does not answer.
//
// In a test, derive from MailRigTest (below): it skips the test when GRELVANE_RIG is unset, or fails it when
// GRELVANE_REQUIRE_RIG=1, trusts the rig's test CA inside the process and gives each test a fresh, empty mailbox:
//
//   class FilterRunTest : public grelvane::testing::MailRigTest {};
//   TEST_F(FilterRunTest, DeletesSpam) {
//     rig().deliver(user, {MailRig::messageText("Joe <joe@example.com>", "Hello")});
//     ... client.popServer = rig().popServer(); client.popAccount = user.name; client.popPassword = user.password;
//     EXPECT_EQ(rig().serverUidls(user).size(), 0u);
//   }
//
// Mailboxes of different tests never overlap, so test programs may run at the same time against one rig.
class MailRig {
 public:
  // The rig of $GRELVANE_RIG; empty (and `problem` says why) when it is unset or not running.
  static std::optional<MailRig> fromEnvironment(std::string* problem = nullptr);
  // GRELVANE_REQUIRE_RIG=1: a missing rig fails the tests instead of skipping them.
  static bool required();

  // Server settings as MailClient takes them ("host:port").
  std::string popServer() const;    // POP3 on a high port of 127.0.0.1, offering STLS
  std::string popsServer() const;   // POP3 with TLS from the start: port 995 of the rig's own loopback address
  std::string smtpServer() const;   // SMTP on a high port of 127.0.0.1, offering STARTTLS and AUTH LOGIN
  std::string smtpsServer() const;  // SMTP with TLS from the start: port 465 of the rig's own loopback address
  // SMTP like smtpServer(), but refusing at the end of the data a message whose From header is no address of
  // test.local (550), as a provider refuses mail that is not from the logged-on user.
  std::string strictSmtpServer() const;
  // IMAP of the same Dovecot and mailboxes: on a high port of 127.0.0.1, offering STARTTLS; with TLS from the
  // start on port 993 of the rig's own loopback address; and as a server without MOVE, and one without MOVE and
  // UIDPLUS, would be (each on the IMAP port of an address of its own, offering STARTTLS).
  std::string imapServer() const;
  std::string imapsServer() const;
  std::string imapServerWithoutMove() const;
  std::string imapServerWithoutUidplus() const;
  // Runs the IMAP commands (without their tags) in a plain session of the user's own, in order; the untagged lines
  // of the answers. Throws when one is not answered OK.
  std::vector<std::string> imapCommands(const MailUser& user, const std::vector<std::string>& commands) const;
  // The number of messages in one of the user's IMAP folders.
  std::size_t folderMessageCount(const MailUser& user, const std::string& folder) const;
  const std::string& host() const { return host_; }  // 127.0.0.1
  const std::string& tlsHost() const { return tlsHost_; }
  int popPort() const { return popPort_; }
  int imapPort() const { return imapPort_; }
  int smtpPort() const { return smtpPort_; }
  const std::string& folder() const { return folder_; }
  const std::string& caCertificatePath() const { return caPath_; }

  // Lets (or stops letting) this process's TLS connections trust the rig's test CA, by changing Qt's default
  // TLS configuration. Without it, log-ons to the rig fail certificate verification.
  void trustCertificate(bool trusted = true) const;

  // A new user with an empty mailbox. The name is unique for this rig; an empty password gets a generated one.
  MailUser createUser(const std::string& password = {}) const;
  // The user that every rig has: alice, password alice-pw.
  MailUser defaultUser() const;

  // Empties the user's mailbox. No POP3 session of the user may be open.
  void resetMailbox(const MailUser& user) const;
  // Puts the messages into the mailbox, in this order (the server lists them after those already there).
  // Fast enough for 10,000 messages in about a second. Line ends are kept as given.
  void deliver(const MailUser& user, const std::vector<std::string>& messages) const;
  // What the server holds now, read by a POP3 session of its own (UIDL; RETR for each message).
  std::vector<std::string> serverUidls(const MailUser& user) const;
  std::vector<ServerMessage> serverMessages(const MailUser& user) const;
  // The files of the user's maildir as the servers stored them (their bytes, LF line ends: Dovecot stores
  // lines without their CR), oldest name first.
  std::vector<std::string> deliveredFiles(const MailUser& user) const;
  // Waits until the server lists `count` messages for the user; false after `timeoutMs`.
  bool waitForMessageCount(const MailUser& user, std::size_t count, int timeoutMs = 10000) const;

  // Sends a message through Postfix (plain SMTP without log-on, as an outside sender would); true when accepted.
  bool sendMail(const std::string& from, const std::string& to, const std::string& text) const;

  // A small message text with the given From and Subject header texts (LF line ends).
  static std::string messageText(const std::string& from, const std::string& subject,
                                 const std::string& body = "Hello.\n");
  // The text with every line end made CR LF, as a POP3 server sends it.
  static std::string withCrLf(const std::string& text);

 private:
  std::string folder_, host_, tlsHost_, caPath_, script_, domain_, mailRoot_, imapNoMoveHost_, imapNoUidplusHost_;
  int popPort_ = 0, smtpPort_ = 0, strictSmtpPort_ = 0, imapPort_ = 0;
};

// The export lines of a rig's "env" file as names and values; empty when there is no such file.
std::map<std::string, std::string> readEnvFile(const std::string& path);

// Base of the tests that need the mail servers; see MailRig.
class MailRigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const MailRig& rig() const { return *rig_; }

  MailUser user;  // a fresh, empty mailbox for this test

 private:
  std::optional<MailRig> rig_;
};

}  // namespace grelvane::testing
