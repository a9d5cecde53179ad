/*
 * Checks how a stored or fetched mail becomes a page with its verdict, header fields, buttons and
 * a sandboxed frame for the message. The message is parsed, its HTML or escaped text is chosen,
 * and the result is escaped once more to fit into the frame's srcdoc attribute. The helpers undo
 * that last step, so tests compare what the browser would load into the frame. ViewPlace supplies
 * the frame data, the shown rows and the verdict. The spam tests read files from a temporary
 * folder, while the EmailPageTest cases fetch from the mail server of the rig.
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

// The plain part comes first, so a view that took the first body it met would fail the "html wins"
// case.
const std::string kBothBodies =
    "From: a@b.c\r\nSubject: both\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=XX\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nplain \"text\"\r\n--XX\r\nContent-Type: text/html\r\n\r\n"
    "<p onclick=\"x()\">html &amp; more</p>\r\n--XX--\r\n";

// The srcdoc of the view's frame as the browser reads it: the attribute's entities undone.
std::string frameDocument(const std::string& page) {
  const std::size_t start = page.find("srcdoc=\"");
  if (start == std::string::npos) return "";
  // The 8 is the length of the text searched for, up to and including its opening quote. The value
  // ends at the next quote, so a quote of the message left unescaped would cut the document short
  // and fail the comparison.
  std::string value = page.substr(start + 8, page.find('"', start + 8) - start - 8);
  // "&amp;" must come last: undone first, "&amp;lt;" would become "&lt;" and then "<", two levels
  // instead of one. Searching on from at + 1 keeps a restored "&" from being read as the start of
  // another entity.
  for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
    for (std::size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at + 1))
      value.replace(at, std::string(entity).size(), c);
  return value;
}

// What the message itself shows in the frame: the document after the frame's own policy and style.
std::string shownMessage(const std::string& page) {
  const std::string document = frameDocument(page);
  // The style is looked for first, and the base tag serves only documents without one. The offsets
  // 10 and 24 are the lengths of the two searched texts with their line end. A test message must
  // not hold "</style>" at a line end itself, or the cut would fall inside it.
  const std::size_t styleEnd = document.find("</style>\r\n");
  const std::size_t policyEnd = document.find("<base target=\"_blank\">\r\n");
  if (styleEnd != std::string::npos) return document.substr(styleEnd + 10);
  return policyEnd == std::string::npos ? "" : document.substr(policyEnd + 24);
}

// These are the shipped templates, so a change to them can alter what the page tests below find.
const std::string kTemplates = GRELVANE_SOURCE_DIR "/data";

// A view opened from a box page whose row 3 showed the message `key`.
struct ViewPlace {
  explicit ViewPlace(const std::string& key = "") {
    // An empty key leaves the rows empty, which stands for a view that no box page led to. The row
    // is added after place has been built, so the tests for the Delete button rely on place seeing
    // later changes to rows.
    if (!key.empty()) rows.show(3, key, "s@x.example");
  }
  ShownRows rows;
  // The verdict holds angle brackets so that a page which forgot to escape it would show.
  MessageViewPlace place{FrameContext{kTemplates, std::string(64, 'S'), 20}, rows,
                         [](const MailMessage&) { return std::string("Spam: <no FriendList match>"); }};
};

TEST(MessageView, ShowsTheHtmlBodyElseTheTextEscaped) {
  struct ViewCase {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The type that is neither text nor HTML is shown as text, and bare "\n" ends give the same
  // breaks as "\r\n". In the percent case "%25", "+" and "%22" are decoded but "%3C" stays, so the
  // result is 50% off with the q still in its codes.
  const ViewCase cases[] = {
      {"html wins", kBothBodies, "<p onclick=\"x()\">html &amp; more</p>"},
      {"text escaped", "Subject: t\r\n\r\n<b>\"hi\"</b> & bye\r\nline 2\r\n",
       "&lt;b&gt;&quot;hi&quot;&lt;/b&gt; &amp; bye<br>\r\nline 2<br>\r\n"},
      {"bare line ends", "Subject: t\n\none\ntwo", "one<br>\r\ntwo<br>\r\n"},
      {"fallback", "Subject: t\r\nContent-Type: application/octet-stream\r\n\r\n<raw>\r\n", "&lt;raw&gt;<br>\r\n"},
      // The fixed table decodes first; what it gives is escaped like the rest.
      {"percent codes", "Subject: t\r\n\r\n50%25+off %22%3Cq%3E%22\r\n", "50% off &quot;%3Cq%3E&quot;<br>\r\n"},
      {"percent codes in html", "Subject: t\r\nContent-Type: text/html\r\n\r\n<a href=%22x%22>a</a>\r\n",
       "<a href=\"x\">a</a>"},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = MailClient::parseStoredText(c.text);
    ASSERT_TRUE(message);
    // Compares only the start, as long as the expected text, so a line end after an HTML body does
    // not matter.
    EXPECT_EQ(messageViewContent(*message).substr(0, c.shown.size()), c.shown);
  }
}

TEST(MessageView, AnswerForbidsScriptsAndOutsideLoads) {
  const HttpAnswer answer = messageViewAnswer("<p>x</p>");
  EXPECT_EQ(answer.body, "<p>x</p>");
  // An assertion, because the next lines index the first header and would read past an empty list.
  ASSERT_EQ(answer.extraHeaders.size(), 1u);
  EXPECT_EQ(answer.extraHeaders[0].first, "Content-Security-Policy");
  EXPECT_EQ(answer.extraHeaders[0].second,
            "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; form-action 'self'; "
            "frame-ancestors 'none'; base-uri 'none'");
}

// The message sits in a frame without scripts, under a policy of its own that comes before anything of it, and
// nothing of it gets out of the attribute.
TEST(MessageView, TheMessageIsEscapedOnceIntoItsSandboxedFrame) {
  // Holds both kinds of quote, an entity and a script, so each character that the attribute needs
  // escaped is there.
  const std::string html = "<p title='a\"b'>&amp; \"quoted\"</p><script>x()</script>";
  const auto message = MailClient::parseStoredText("Subject: t\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n");
  ASSERT_TRUE(message);
  const std::string page = "<iframe sandbox=\"\" srcdoc=\"" + sandboxedMessage(*message) + "\"></iframe>";
  EXPECT_EQ(page.find('"', page.find("srcdoc=\"") + 8), page.rfind('"')) << "only the attribute's own quotes";
  // The search starts at 1 to skip the iframe's own bracket; the next one must be that of the
  // closing tag.
  EXPECT_EQ(page.find('<', 1), page.find("</iframe>"));
  const std::string document = frameDocument(page);
  // The position must be 0, since a policy in a meta tag does not cover what stands before it.
  EXPECT_EQ(document.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'"), 0u);
  EXPECT_NE(document.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
  // The script is still in the document: it is not cut out, and the empty sandbox attribute is
  // what keeps it from running.
  EXPECT_EQ(shownMessage(page), html + "\r\n");
}

// A page of the frame: the doctype first, a viewport and a title, the verdict and the header fields escaped, the
// buttons of the SpamBox, and the message in its frame.
TEST(SpamPage, IsAFramePageWithTheVerdictFieldsAndButtons) {
  QTemporaryDir dir;
  // The quote in the file name and the tags in To and Subject test the escaping of the fields and
  // of the forms' hidden values.
  std::ofstream(dir.filePath("a'1.txt").toStdString(), std::ios::binary)
      << "From: Ann <ann@x.example>\r\nTo: <b>me@y.example</b>\r\nSubject: =?utf-8?B?VMOkZ2xpY2g=?= <i>\r\n"
         "Date: Fri, 18 Dec 2026 10:00:00 +0000\r\n\r\nbody\r\n";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  // The row's key is the file name without ".txt", while spamPage is asked for the name with it.
  const ViewPlace shown("a'1");
  const HttpAnswer answer = spamPage(dir.path().toStdString(), log, "a'1.txt", shown.place);
  const std::string& page = answer.body;
  const std::string session(64, 'S');
  EXPECT_EQ(page.find("<!DOCTYPE html>"), 0u);
  EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
  // The 20 in the title is the number given to the FrameContext in ViewPlace.
  EXPECT_NE(page.find("<title>Grelvane: Täglich &lt;i&gt; (20m)</title>"), std::string::npos);
  EXPECT_NE(page.find("<header class=\"top\">"), std::string::npos) << "top.inc's look";
  // The two forms name the message differently: Not spam sends the file name with its extension,
  // escaped for HTML, while Delete sends the key percent-encoded. The 3 in SUBMIT3 and D3 is the
  // row that ViewPlace showed.
  for (const std::string& part :
       {std::string("<p class=\"verdict\">Spam: &lt;no FriendList match&gt;</p>"),
        std::string("<dt>From</dt><dd>Ann &lt;ann@x.example&gt;</dd>"),
        std::string("<dt>To</dt><dd>&lt;b&gt;me@y.example&lt;/b&gt;</dd>"),
        std::string("<dt>Subject</dt><dd>Täglich &lt;i&gt;</dd>"),
        "<form method=\"post\" action=\"notspam.cgi?s=" + session +
            "\"><input type=\"hidden\" name=\"fn\" value=\"a&#39;1.txt\"><input type=\"hidden\" name=\"END\" value=\"1\">",
        "<form method=\"post\" action=\"deleterestore.cgi?s=" + session +
            "\"><input type=\"hidden\" name=\"SUBMIT3\" value=\"DELETE\"><input type=\"hidden\" name=\"D3\" value=\"a%271\">",
        "<a class=\"back\" href=\"displayspambox.htm?s=" + session + "\">"})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  // The check ends after the day, so the time that may follow is left open.
  EXPECT_NE(page.find("<dt>Date</dt><dd>12-18-2026"), std::string::npos);
  EXPECT_LT(page.find("class=\"verdict\""), page.find("<iframe class=\"message\" sandbox=\"\""));
  EXPECT_EQ(shownMessage(page), "body<br>\r\n");
  EXPECT_EQ(answer.extraHeaders.size(), 1u);
  // Delete names a row number and its key, so without a shown row there is nothing the form could
  // send.
  EXPECT_EQ(spamPage(dir.path().toStdString(), log, "a'1.txt", ViewPlace().place).body.find("action=\"deleterestore.cgi"),
            std::string::npos)
      << "no Delete for a message no page showed in a row";
}

TEST(SpamPage, ALastLineWithoutItsEndIsShownAsIfItHadOne) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("a.txt").toStdString(), std::ios::binary) << "Subject: s\r\n\r\nfirst\r\nlast";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  const HttpAnswer answer = spamPage(dir.path().toStdString(), log, "a.txt", ViewPlace().place);
  EXPECT_EQ(shownMessage(answer.body), "first<br>\r\nlast<br>\r\n");
}

TEST(SpamPage, TheLinkOfAListedNameOpensItsFileWhateverItsLetterCase) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("LOUD.TXT").toStdString(), std::ios::binary) << "Subject: s\r\n\r\nloud\r\n";
  // No file is called "id.txt" here; the link of the listed name "id.txt" must still find
  // "id.txt.txt".
  std::ofstream(dir.filePath("id.txt.txt").toStdString(), std::ios::binary) << "Subject: s\r\n\r\nid\r\n";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  const ViewPlace shown;
  EXPECT_EQ(shownMessage(spamPage(dir.path().toStdString(), log, "LOUD.txt", shown.place).body), "loud<br>\r\n");
  EXPECT_EQ(shownMessage(spamPage(dir.path().toStdString(), log, "id.txt", shown.place).body), "id<br>\r\n");
  // The hidden field must carry the real spelling, or a file system that tells letter cases apart
  // would not find the file later.
  EXPECT_NE(spamPage(dir.path().toStdString(), log, "LOUD.txt", shown.place).body.find("value=\"LOUD.TXT\""),
            std::string::npos)
      << "Not spam names the file as it is";
}

class EmailPageTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the lines
    // below would use a rig that may not be there.
    if (IsSkipped()) return;
    client.popServer = rig().popServer();
    client.popAccount = user.name;
    client.popPassword = user.password;
    client.timeout = 10;
  }
  MailClient client;
  QTemporaryDir dir;
  // Declared after dir, because its path is taken from it.
  EventLog log{dir.filePath("Grelvane.log").toStdString()};
};

TEST_F(EmailPageTest, FindsTheMessageByUidlInAnyLetterCase) {
  rig().deliver(user, {MailRig::messageText("a@b.c", "Hi", "Body <one>\n")});
  std::string uidl = rig().serverUidls(user).at(0);
  // The parameter is an unsigned char because std::tolower is undefined for negative values.
  std::transform(uidl.begin(), uidl.end(), uidl.begin(), [](unsigned char c) { return std::tolower(c); });
  // The row keeps the server's own spelling while the fetch gets the lower-case one, so both
  // lookups must lead to the same message.
  const ViewPlace shown(rig().serverUidls(user).at(0));
  const std::string page = emailPage(inboxMessageFetch(client, uidl), log, shown.place).body;
  EXPECT_EQ(shownMessage(page), "Body &lt;one&gt;<br>\r\n");
  const std::string session(64, 'S');
  // The forms must send the UIDL as the server spells it, not as it was asked for.
  for (const std::string& form : {"action=\"isspam.cgi?s=" + session + "\"><input type=\"hidden\" name=\"uidl\" value=\"" +
                                      rig().serverUidls(user).at(0) + "\">",
                                  "action=\"delete.cgi?s=" + session + "\"><input type=\"hidden\" name=\"SUBMIT3\""})
    EXPECT_NE(page.find(form), std::string::npos) << form;
}

TEST_F(EmailPageTest, AnUnknownUidlOrAFailedLogOnGivesTheErrorPage) {
  rig().deliver(user, {MailRig::messageText("a@b.c", "Hi")});
  EXPECT_NE(emailPage(inboxMessageFetch(client, "no-such-uidl"), log, ViewPlace().place).body.find("<h2>Requested email does not exist!</h2>"),
            std::string::npos);
  // A second client keeps the log-on data of the fixture as it is; only the password differs, so
  // the failure comes from the log-on and not from the UIDL.
  MailClient refused;
  refused.popServer = rig().popServer();
  refused.popAccount = user.name;
  refused.popPassword = "wrong";
  EXPECT_NE(emailPage(inboxMessageFetch(refused, "x"), log, ViewPlace().place).body.find("<h2>Cannot log onto POP3 server. Try again later.</h2>"),
            std::string::npos);
  // Both failures go to the same log, and the second must not push out the first.
  EXPECT_NE(log.windowText().find("**Requested email does not exist!"), std::string::npos);
  EXPECT_NE(log.windowText().find("**Cannot log onto POP3 server."), std::string::npos);
}

}  // namespace
}  // namespace grelvane
