/*
 * Follows a mail to the HTML that shows it, from three sources: stored text parsed directly, a
 * file in a spam folder, and a message fetched from a POP3 inbox. An HTML body is passed on as it
 * is, while plain text is escaped and gets a <br> after each line. The inbox tests use the mail
 * server of MailRig; their fixture fills in a client, inboxMessageFetch gets the message and
 * emailPage turns the outcome into a page or an error page.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "pages/message_view.h"
#include "support/mail_rig.h"

namespace grelvane {
namespace {

using testing::MailRig;

// The onclick handler is expected back unchanged, so messageViewContent does not filter HTML. What
// keeps such a script from running is the policy header that messageViewAnswer adds.
const std::string kBothBodies =
    "From: a@b.c\r\nSubject: both\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=XX\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nplain \"text\"\r\n--XX\r\nContent-Type: text/html\r\n\r\n"
    "<p onclick=\"x()\">html &amp; more</p>\r\n--XX--\r\n";

TEST(MessageView, ShowsTheHtmlBodyElseTheTextEscaped) {
  struct ViewCase {
    const char* name;
    std::string text;
    std::string shown;
  };
  // A bare \n ends a line just as \r\n does, and "two" gets its <br> although nothing ends it. A
  // mail whose type is neither plain text nor HTML still has its body shown as escaped text.
  const ViewCase cases[] = {
      {"html wins", kBothBodies, "<p onclick=\"x()\">html &amp; more</p>"},
      {"text escaped", "Subject: t\r\n\r\n<b>\"hi\"</b> & bye\r\nline 2\r\n",
       "&lt;b&gt;&quot;hi&quot;&lt;/b&gt; &amp; bye<br>\r\nline 2<br>\r\n"},
      {"bare line ends", "Subject: t\n\none\ntwo", "one<br>\r\ntwo<br>\r\n"},
      {"fallback", "Subject: t\r\nContent-Type: application/octet-stream\r\n\r\n<raw>\r\n", "&lt;raw&gt;<br>\r\n"},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = MailClient::parseStoredText(c.text);
    // The message is dereferenced below, so a text that cannot be parsed must end the test here.
    ASSERT_TRUE(message);
    // Only as many characters as the expected text has are compared, so anything that follows them
    // is not checked.
    EXPECT_EQ(messageViewContent(*message).substr(0, c.shown.size()), c.shown);
  }
}

TEST(MessageView, AnswerForbidsScriptsAndOutsideLoads) {
  const HttpAnswer answer = messageViewAnswer("<p>x</p>");
  EXPECT_EQ(answer.body, "<p>x</p>");
  ASSERT_EQ(answer.extraHeaders.size(), 1u);
  EXPECT_EQ(answer.extraHeaders[0].first, "Content-Security-Policy");
  // A bare sandbox allows no scripts, and default-src 'none' blocks every kind of load that is not
  // named afterwards. Inline styles and images held in data: addresses remain, so a mail keeps its
  // look without a request to another server.
  EXPECT_EQ(answer.extraHeaders[0].second, "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:");
}

TEST(SpamPage, ALastLineWithoutItsEndIsShownAsIfItHadOne) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("a.txt").toStdString(), std::ios::binary) << "Subject: s\r\n\r\nfirst\r\nlast";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  const HttpAnswer answer = spamPage(dir.path().toStdString(), log, "a.txt");
  EXPECT_EQ(answer.body, "first<br>\r\nlast<br>\r\n");
  EXPECT_EQ(answer.extraHeaders.size(), 1u);
}

TEST(SpamPage, TheLinkOfAListedNameOpensItsFileWhateverItsLetterCase) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("LOUD.TXT").toStdString(), std::ios::binary) << "Subject: s\r\n\r\nloud\r\n";
  // The link name lacks the last extension of this file: id.txt has to open id.txt.txt. The file
  // above differs from its link name in letter case alone.
  std::ofstream(dir.filePath("id.txt.txt").toStdString(), std::ios::binary) << "Subject: s\r\n\r\nid\r\n";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  EXPECT_EQ(spamPage(dir.path().toStdString(), log, "LOUD.txt").body, "loud<br>\r\n");
  EXPECT_EQ(spamPage(dir.path().toStdString(), log, "id.txt").body, "id<br>\r\n");
}

class EmailPageTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip in the base SetUp returns from that function only. Without this check the code below
    // would go on to use a rig that may not be there.
    if (IsSkipped()) return;
    client.popServer = rig().popServer();
    client.popAccount = user.name;
    client.popPassword = user.password;
    client.timeout = 10;
  }
  MailClient client;
  QTemporaryDir dir;
  // Declared after dir, whose path its initializer needs.
  EventLog log{dir.filePath("Grelvane.log").toStdString()};
};

TEST_F(EmailPageTest, FindsTheMessageByUidlInAnyLetterCase) {
  rig().deliver(user, {MailRig::messageText("a@b.c", "Hi", "Body <one>\n")});
  std::string uidl = rig().serverUidls(user).at(0);
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(uidl.begin(), uidl.end(), uidl.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(emailPage(inboxMessageFetch(client, uidl), log).body, "Body &lt;one&gt;<br>\r\n");
}

TEST_F(EmailPageTest, AnUnknownUidlOrAFailedLogOnGivesTheErrorPage) {
  rig().deliver(user, {MailRig::messageText("a@b.c", "Hi")});
  EXPECT_NE(emailPage(inboxMessageFetch(client, "no-such-uidl"), log).body.find("<h2>Requested email does not exist!</h2>"),
            std::string::npos);
  // The account is real and just the password is wrong, so the log-on fails before the UIDL "x"
  // could matter.
  MailClient refused;
  refused.popServer = rig().popServer();
  refused.popAccount = user.name;
  refused.popPassword = "wrong";
  EXPECT_NE(emailPage(inboxMessageFetch(refused, "x"), log).body.find("<h2>Cannot log onto POP3 server. Try again later.</h2>"),
            std::string::npos);
  // Both failures also reach the log window, marked with two asterisks, and not just the page.
  EXPECT_NE(log.windowText().find("**Requested email does not exist!"), std::string::npos);
  EXPECT_NE(log.windowText().find("**Cannot log onto POP3 server."), std::string::npos);
}

}  // namespace
}  // namespace grelvane
