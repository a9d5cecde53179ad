/*
 * Sends requests through the web gate of a running program state and judges them by the answer and
 * by the files left in a temporary folder. Routes binds one program state, its interface and a
 * session begun at construction, whose id goes into the requests it builds. Most requests are
 * waited for, while one kind is left open so that others can be answered in between. The inbox
 * tests add a mail server: either a rig with delivered messages or one that stalls until it is
 * released.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/app_state.h"
#include "app/config.h"
#include "app/web_interface.h"
#include "pages/message_view.h"
#include "support/gate_answer.h"
#include "support/mail_rig.h"
#include "support/recording_notice.h"
#include "support/script_server.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// The program's own routes over a temporary program folder, with a session.
class Routes {
 public:
  // The session must begin before its id is copied. The copy is made once, so a session begun
  // later by a test would not reach the requests built here.
  Routes() : web(program.state()) {
    program.state().web.begin();
    session = program.state().web.sessionId;
  }

  // The route must carry no query of its own, because "?s=" is appended as it stands. The form
  // goes after the blank line that ends the headers, and the answer is dereferenced at once, so
  // the route has to give one.
  HttpAnswer post(const std::string& route, const std::string& body) {
    const std::string path = "/" + route + "?s=" + session;
    return *testing::gateAnswer(web.gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\n\r\n" + body, "127.0.0.1", true));
  }
  HttpAnswer get(const std::string& route) { return *testing::gateAnswer(web.gate, getRequest(route)); }
  // The session id becomes the first or a further parameter: "displayinbox.htm" turns into
  // "/displayinbox.htm?s=ID", and "displayinbox.htm?msg=1" into "/displayinbox.htm?msg=1&s=ID".
  // Values in the route must already be percent-encoded.
  WebRequest getRequest(const std::string& route) const {
    const std::string path = "/" + route + (route.find('?') == std::string::npos ? "?s=" : "&s=") + session;
    return webRequestMake(path, "GET " + path + " HTTP/1.1\r\n\r\n", "127.0.0.1", true);
  }
  // Asks for the page and returns at once; `answer` holds the answer once it has come.
  void getLater(const std::string& route, std::optional<HttpAnswer>& answer) {
    // The callback keeps a reference to the caller's optional, which must therefore live until the
    // callback has run.
    web.gate.dispatch(getRequest(route), [&answer](std::optional<HttpAnswer> given) { answer = std::move(given); });
  }
  // Changes the record in memory only and writes no settings file, so a test can switch server or
  // password between two requests.
  void usePopServer(const std::string& server, const std::string& account, const std::string& password) {
    Settings& settings = program.state().settings;
    settings.POP_SERVER = server;
    settings.POP_ACCOUNT = account;
    settings.POP_PASSWORD = password;
  }

  // Must stay above `web`: members are built in the order of declaration, and the interface is
  // built on the state of this folder.
  TempProgramFolder program;
  WebInterface web;
  std::string session;
};

// Both list files are compared after every post, so an entry that lands in the wrong list is
// noticed as well as a missing one.
TEST(PageRoutes, ListEntriesAreAddedAndDeletedDecoded) {
  struct ListCase {
    const char* route;
    const char* body;
    const char* friends;  // the FriendList file afterwards
    const char* enemies;
  };
  const ListCase cases[] = {
      {"addtolist.cgi", "addtolist=Joe%40Example.COM+&type=friendlist&END=1", "ann@x.org\r\njoe@example.com\r\n", ""},
      {"addtolist.cgi", "addtolist=joe%40example.com&type=nolist&END=1", "ann@x.org\r\n", ""},
      {"add2black.cgi", "addtolist=%22Spam%22+%3Cs%40y.biz%3E&END=1", "ann@x.org\r\n", "\"spam\" <s@y.biz>\r\n"},
      {"add2white.cgi", "addtolist=b%2Bc%40d.e&END=1", "ann@x.org\r\nb+c@d.e\r\n", ""},
      {"deletefromlist.cgi", "deletefromlist=0&type=FriendList&END=1", "", ""},
      {"deletefromlist.cgi", "deletefromlist=0&type=Friends&END=1", "ann@x.org\r\n", ""},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.body);
    // A new program for each case keeps an entry added by one from showing up in the next.
    Routes routes;
    routes.program.write("data/friendlist.txt", "ann@x.org\r\n");
    routes.program.write("data/enemylist.txt", "");
    routes.post(c.route, c.body);
    EXPECT_EQ(routes.program.read("data/friendlist.txt"), c.friends);
    EXPECT_EQ(routes.program.read("data/enemylist.txt"), c.enemies);
  }
}

TEST(PageRoutes, MessageViewsCarryTheirPolicyAndStayInTheSpamFolder) {
  Routes routes;
  // The percent sign belongs to the file name and is written "%25" in the request. The subject is
  // two encoded words; the blank between them is dropped in decoding, and the one in the result
  // comes from the end of the first word.
  routes.program.write("spam/a%b.txt",
                       "From: <b>@x.example\r\nSubject: =?utf-8?B?VMOkZ2xpY2hlIA==?= =?utf-8?B?UHLDvGZ1bmc=?=\r\n\r\n"
                       "<script>x()</script>\r\n");
  routes.program.write("secret.txt", "Subject: s\r\n\r\nsecret\r\n");
  // The sender contains both the friend entry "x.example" and the enemy entry "<b>", and the
  // verdict expected below is the enemy's.
  routes.program.write("data/friendlist.txt", "x.example\r\n");
  routes.program.write("data/subjectlist.txt", "");
  routes.program.write("data/enemylist.txt", "<b>\r\n");
  // In the message, "<script>" first becomes "&lt;script&gt;" and then, inside the attribute,
  // "&amp;lt;script&amp;gt;". The line break is markup added between the two steps, so it is
  // escaped only once, as "&lt;br&gt;".
  const HttpAnswer view = routes.get("displayspam.cgi?fn=a%25b.txt");
  // Above the message, the verdict by the program's lists and the decoded From and Subject, escaped; the message in
  // its frame, escaped once more for the attribute.
  for (const std::string part : {"<p class=\"verdict\">Spam: EnemyList &quot;&lt;b&gt;&quot;</p>",
                                 "<dt>From</dt><dd>&lt;b&gt;@x.example</dd>", "<dt>Subject</dt><dd>Tägliche Prüfung</dd>",
                                 "&amp;lt;script&amp;gt;x()&amp;lt;/script&amp;gt;&lt;br&gt;", "value=\"a%b.txt\""})
    EXPECT_NE(view.body.find(part), std::string::npos) << part << "\n" << view.body;
  ASSERT_EQ(view.extraHeaders.size(), 1u);
  EXPECT_EQ(view.extraHeaders[0].first, "Content-Security-Policy");
  // The name decodes to "../secret.txt", which from the spam folder leads to the file written
  // above. That file has to exist, or its absence alone would satisfy this check.
  EXPECT_EQ(routes.get("displayspam.cgi?fn=..%2Fsecret.txt").body.find("secret"), std::string::npos);
}

bool holds(const HttpAnswer& answer, const std::string& text) { return answer.body.find(text) != std::string::npos; }

// The settings page the answer of an update sends the browser back to, with its banners.
HttpAnswer pageAfterUpdate(Routes& routes, const HttpAnswer& update) {
  // The update's answer must contain this script. The address runs from behind the opening quote
  // to the next quote and is requested as it stands, with no session id added here.
  const std::string start = "window.location='";
  const std::size_t from = update.body.find(start) + start.size();
  const std::string path = "/" + update.body.substr(from, update.body.find('\'', from) - from);
  return *testing::gateAnswer(routes.web.gate,
                              webRequestMake(path, "GET " + path + " HTTP/1.1\r\n\r\n", "127.0.0.1", true));
}

// Without a protection key (none can be made) a typed password is not written to the settings file: it holds only
// until Grelvane closes, and the page says so rather than "Saved". A password the file already held as written
// stays in it, which is a save.
TEST(PageRoutes, APasswordTheSettingsFileCannotKeepIsNotReportedAsSaved) {
  // One lost password gives the singular wording, two give the plural, and with MAIL_PROTOCOL=IMAP
  // the banner calls POP_PASSWORD the IMAP password. The last case posts nothing but stars, which
  // leaves the hand-written password in place.
  struct Case {
    const char* form;
    const char* banner;
    const char* passwordLine;  // in the settings file afterwards
  } cases[] = {
      {"POP_PASSWORD=new+secret&END=1",
       "Saved, but the POP3 password holds only until Grelvane closes: it could not be protected, so the settings "
       "file does not keep it.",
       "POP_PASSWORD=\r\n"},
      {"MAIL_PROTOCOL=IMAP&POP_PASSWORD=new+secret&SMTP_PASSWORD=smtp+secret&END=1",
       "Saved, but the IMAP password and the SMTP password hold only until Grelvane closes: they could not be "
       "protected, so the settings file does not keep them.",
       "POP_PASSWORD=\r\n"},
      {"POP_PASSWORD=***********&CHECK_MIN=20&END=1", "Saved", "POP_PASSWORD=hand written\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    Routes routes;
    // A plain file where a folder would be needed stops the key's folder from being created, even
    // for root.
    routes.program.write("not-a-folder", "");
    setenv("XDG_CONFIG_HOME", routes.program.path("not-a-folder/config").c_str(), 1);
    routes.program.write("Grelvane.ini", "POP_PASSWORD=hand written\r\n");
    configLoad(routes.program.state());
    const HttpAnswer page = pageAfterUpdate(routes, routes.post("configupdate.cgi", c.form));
    EXPECT_TRUE(holds(page, "<p class=\"banner\" role=\"status\">" + std::string(c.banner) + "</p>")) << page.body;
    const std::string file = routes.program.read("Grelvane.ini");
    EXPECT_NE(file.find(c.passwordLine), std::string::npos) << file;
    // Both typed passwords contain this word, so one search covers them.
    EXPECT_EQ(file.find("secret"), std::string::npos) << "never in the clear";
    EXPECT_NE(routes.program.state().settings.POP_PASSWORD, "") << "in effect until Grelvane closes";
  }
}

class InboxRoutes : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // checked here before the rig is used.
    if (IsSkipped() || HasFatalFailure()) return;
    routes.usePopServer(rig().popServer(), user.name, user.password);
  }
  Routes routes;
  testing::RecordingNotice notice;
};

TEST_F(InboxRoutes, TheInboxPageListsTheMailboxAndAMessageOfItIsShown) {
  rig().deliver(user, {testing::MailRig::messageText("Ann <ann@example.org>", "First", "Body one\n"),
                       testing::MailRig::messageText("bob@example.org", "Second", "Body two\n")});
  const auto uidls = rig().serverUidls(user);
  const AppState& state = routes.program.state();
  const HttpAnswer page = routes.get("displayinbox.htm");
  EXPECT_TRUE(holds(page, "First") && holds(page, "Second")) << page.body;
  ASSERT_EQ(state.inbox.count(), 2);
  EXPECT_EQ(state.inboxRows.shownUidl.at(1), uidls.at(1)) << "the boxes stand for the rows shown";
  EXPECT_TRUE(holds(routes.get("displayinbox.htm?msg=1"), "Second")) << "a later page reads the snapshot";
  const HttpAnswer searched = routes.get("displayinbox.htm?msg=0&q=SECOND");
  // The search ignores case, and the navigation still counts the whole mailbox, 2, rather than the
  // one hit.
  EXPECT_TRUE(holds(searched, "Second") && !holds(searched, "First")) << searched.body;
  EXPECT_TRUE(holds(searched, "Inbox (2)") && holds(searched, "SpamBox (0)")) << "the counts in the navigation";

  const HttpAnswer view = routes.get("displayemail.cgi?uidl=" + uidls.at(1));
  EXPECT_TRUE(holds(view, "Body two")) << view.body;
  EXPECT_TRUE(holds(routes.get("displayemail.cgi?uidl=no-such-uidl"), "Requested email does not exist!"));

  // Only the password is wrong, so the server still answers and it is the login that fails.
  routes.usePopServer(rig().popServer(), user.name, "wrong-password");
  // Cleared so that the two beeps expected below come from the two failed requests, one each.
  notice.events.clear();
  EXPECT_TRUE(holds(routes.get("displayinbox.htm"), "Cannot log onto POP3 server. Try again later."));
  EXPECT_TRUE(holds(routes.get("displayemail.cgi?uidl=" + uidls.at(0)), "Cannot log onto POP3 server."));
  EXPECT_EQ(notice.events, (std::vector<std::string>{"beep", "beep"}));
  EXPECT_EQ(state.inbox.count(), 2) << "a failed listing keeps the snapshot";
}

TEST(PageRoutesWhileMailWaits, OtherPagesAreAnsweredWhileTheMailServerStalls) {
  for (const char* route : {"displayinbox.htm", "displayemail.cgi?uidl=u1"}) {
    SCOPED_TRACE(route);
    testing::StallingServer stalling;
    Routes routes;
    routes.usePopServer(stalling.address(), "user", "secret");
    routes.program.state().settings.ALLOW_PLAIN_TEXT = true;
    routes.program.write("data/friendlist.txt", "ann@x.org\r\n");
    std::optional<HttpAnswer> waiting;
    routes.getLater(route, waiting);

    EXPECT_TRUE(holds(routes.get("displayfriendlist.htm"), "ann@x.org"));
    // Shows that the friend list was answered while the first request was still open; without this
    // the test would prove nothing.
    EXPECT_FALSE(waiting) << "its server has not greeted yet";
    stalling.letGo();
    // The answer arrives only while events are run, and it must be there before it is dereferenced
    // below.
    ASSERT_TRUE(testing::runEventsUntil([&] { return waiting.has_value(); }));
    EXPECT_TRUE(holds(*waiting, "Cannot log onto POP3 server.")) << waiting->body;
  }
}

}  // namespace
}  // namespace grelvane
