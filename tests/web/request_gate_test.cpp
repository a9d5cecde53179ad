/*
 * Sends whole HTTP requests through a RequestGate and checks what comes back, which handler was
 * called and what changed in the session, the log and the settings' reach. The Gate class joins a
 * real AppState on a temporary folder to handlers that only note their calls, so routing, session
 * checks, log-in, throttling and origin checks run for real while the pages behind them do not. A
 * test usually starts a session, sends a request and then reads the recorded calls. Tests that
 * need another outcome replace single handlers on the public `gate` member.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <regex>

#include "app/app_state.h"
#include "support/recording_notice.h"
#include "support/log_lines.h"
#include "support/gate_answer.h"
#include "support/temp_program.h"
#include "web/request_gate.h"
#include "web/request_origin.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// A gate over a temporary program folder whose handlers record what they were given.
class Gate {
 public:
  // The gate is built from the program folder's state and from lambdas that use the other members,
  // so `gate` has to stay declared after them: members are initialized in the order of
  // declaration.
  Gate() : gate(services(), recordingHandlers()) {
    // The run ends from the event loop, as a run on the mail worker does.
    state().runFilter = [this](AppState::RunFinished finished) {
      ++filterRuns;
      // The run ends 50 ms later, so a request for it can only be answered once the event loop has
      // turned. The state is the timer's context, so the callback doesn't run after the state is
      // gone.
      QTimer::singleShot(50, &state(), [finished] { finished("Mail filtered: 0 msgs. 0 spam."); });
    };
    state().settings.POP_ACCOUNT = "bob";
    // The at sign, plus and space make the log-in tests depend on correct form decoding: the field
    // arrives as p%40ss%2Bw+rd.
    state().settings.POP_PASSWORD = "p@ss+w rd";
  }

  AppState& state() { return program.state(); }

  std::optional<HttpAnswer> get(const std::string& path, bool fromLoopback = true) {
    return testing::gateAnswer(gate, webRequestMake(path, "GET " + path + " HTTP/1.1\r\n\r\n", "10.1.2.3", fromLoopback));
  }
  std::optional<HttpAnswer> post(const std::string& path, const std::string& body,
                                 const std::string& peer = "127.0.0.1") {
    // The loopback flag is true even with another `peer`, so the address here matters for what is
    // kept per address, such as failed log-ins.
    return testing::gateAnswer(gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\n\r\n" + body, peer, true));
  }
  std::string body(const std::string& path) { return get(path).value_or(HttpAnswer{}).body; }
  // Reads the answer without a check, so it is meant for requests that are answered.
  std::string login(const std::string& body, const std::string& peer = "127.0.0.1") {
    return post("/login.cgi", body, peer)->body;
  }

  TempProgramFolder program;
  std::vector<std::string> calls;
  int filterRuns = 0;
  int closings = 0;
  RequestGate gate;

 private:
  WebServices services() {
    // Ending the program is replaced by a counter, so an unload request can be tested without
    // stopping the test.
    return WebServices{state().settings, state().folder, state().log, state().web, state().httpWorker, &state(),
                       [this](std::function<void()> ended) { state().filterOnRequest(std::move(ended)); },
                       [this] { ++closings; }, {}, 200};
  }
  // The same text goes into `calls` and into the answer, so one case can check both the handler
  // reached and that its page came through. Handlers with another result type use it just for the
  // note.
  HttpAnswer record(const std::string& call) {
    calls.push_back(call);
    return HttpAnswer::html(call);
  }
  RouteHandlers recordingHandlers() {
    RouteHandlers h;
    h.inboxPage = [this](int16_t start, const std::string&, const AnswerSink& a) { a(record("inbox " + std::to_string(start))); };
    h.spamboxPage = [this](int16_t start, const std::string&) { return record("spambox " + std::to_string(start)); };
    // The percent signs added to the page show that an answer's body goes out as it is: decoding
    // it would turn %21 into an exclamation mark.
    h.emailPage = [this](const std::string& key, const AnswerSink& a) { a(record("email " + key + " %21%2b")); };
    h.spamPage = [this](const std::string& key) { return record("spam " + key); };
    h.listPage = [this](const std::string& name, const std::string& filter) {
      return record("list " + name + (filter.empty() ? "" : " holding " + filter));
    };
    h.findPage = [this](const std::string& text) { return record("find " + text); };
    h.configPage = [this] { return record("config"); };
    h.configUpdate = [this](const WebRequest& r, const AnswerSink& a) { a(record("update " + r.field("CHECK_MIN"))); };
    h.listAdd = [this](const std::string& name, const std::string& entry) { record("add " + name + " " + entry); };
    h.listAddAsked = [this](const std::string& name, const std::string& entry, bool confirmed) {
      record("add " + name + " " + entry + (confirmed ? " confirmed" : ""));
      // An empty answer neither asks nor reports, so the gate redirects to the list page without a
      // note. The empty strings of the two delete handlers do the same.
      return RouteHandlers::ListAddAnswer{};
    };
    h.listDelete = [this](const std::string& type, const std::string& n) {
      record("delete " + type + " " + n);
      return std::string();
    };
    h.listDeleteNamed = [this](const std::string& type, const std::string& entry) {
      record("delete " + type + " entry " + entry);
      return std::string();
    };
    h.spamboxBatch = [this](const WebRequest& r, const RouteHandlers::ActionDone& done) {
      record("spambox batch " + r.field("R0"));
      // An empty banner gives a plain redirect to the box page, without a `note` field.
      done("");
    };
    h.inboxBatch = [this](const WebRequest& r, const RouteHandlers::ActionDone& done) {
      record("inbox batch " + r.field("D0"));
      done("");
    };
    h.oauth2Callback = [this](const WebRequest& r, const AnswerSink& a) {
      a(record("callback " + r.field("code") + " " + r.field("state")));
    };
    h.oauth2SignIn = [this](const WebRequest& r) { return record("sign-in " + r.field("OAUTH2_PROVIDER")); };
    h.oauth2DeviceSignIn = [this](const WebRequest& r, const AnswerSink& a) {
      a(record("device " + r.field("OAUTH2_CLIENT_ID")));
    };
    return h;
  }
};

// The 30 is the default session length, so this text has to change along with that default.
const std::string kEnded = "Your session has ended. Please login again. Your sessions last 30 minutes.";

// "{SID}" stands for the session id.
std::string withSession(std::string path, const std::string& id) {
  // The search goes on behind the inserted id. An empty id works too: the placeholder is taken out
  // and the search resumes at the same place.
  for (std::size_t at = path.find("{SID}"); at != std::string::npos; at = path.find("{SID}", at + id.size()))
    path.replace(at, 5, id);
  return path;
}

// The cases also pin how fields are read. Names match in any case, values are percent-decoded, and
// the start number is -1 without `msg`. With it, 2.7 gives 2, while abc and 99999, which doesn't
// fit in 16 bits, give 0.
TEST(RequestGate, EachRouteGivesItsAnswerBehindTheSessionCheck) {
  struct Case {
    std::string path;
    std::string answer;
    std::string call;
  } cases[] = {
      {"/", "<title>Grelvane Login</title>", ""},
      {"/InDeX.htm?x=1", "<!--SSINFO-->", ""},
      {"/logout.cgi", "<script language='Javascript'>window.location='/'</script>", ""},
      {"/DISPLAYINBOX.HTM?s={SID}", "inbox -1", "inbox -1"},
      {"/displayinbox.htm?s={SID}&msg=15", "inbox 15", "inbox 15"},
      {"/displayinbox.htm?s={SID}&MSG=abc", "inbox 0", "inbox 0"},
      {"/displayinbox.htm?s={SID}&msg=99999", "inbox 0", "inbox 0"},
      {"/displayinbox.htm?msg=%31%35&s={SID}", "inbox 15", "inbox 15"},
      {"/displayspambox.htm?s={SID}&msg=2.7", "spambox 2", "spambox 2"},
      {"/displayemail.cgi?msg=a%40b&s={SID}", "email a@b %21%2b", "email a@b %21%2b"},
      {"/displayspam.cgi?msg=x.txt&s={SID}", "spam x.txt", "spam x.txt"},
      {"/displayspam.cgi?fn=a+b%26c.txt&s={SID}", "spam a b&c.txt", "spam a b&c.txt"},
      {"/displayfriendlist.htm?s={SID}", "list FriendList", "list FriendList"},
      {"/displaySubjectList.htm?s={SID}", "list SubjectList", "list SubjectList"},
      {"/displayenemylist.htm?s={SID}", "list EnemyList", "list EnemyList"},
      {"/displayfriendlist.htm?s={SID}&filter=a%40b", "list FriendList holding a@b", "list FriendList holding a@b"},
      {"/findinlists.htm?s={SID}&findinlists=a+b%40c", "find a b@c", "find a b@c"},
      {"/config.htm?s={SID}", "config", "config"},
      {"/configupdate.cgi?s={SID}&CHECK_MIN=20", "update 20", "update 20"},
      {"/deleterestore.cgi?s={SID}&R0=on", "window.location='displayspambox.htm?s={SID}'", "spambox batch on"},
      {"/delete.cgi?s={SID}&D0=on", "window.location='displayinbox.htm?s={SID}'", "inbox batch on"},
      {"/addtolist.cgi?s={SID}&type=ENEMYLIST&addtolist=x%40y", "window.location='displayENEMYLIST.htm?s={SID}'",
       "add EnemyList x@y"},
      {"/addtolist.cgi?s={SID}&type=other&addtolist=x",
       "window.location='displayFriendList.htm?s={SID}&note=Nothing%20was%20added", ""},
      {"/deletefromlist.cgi?s={SID}&type=SubjectList&deletefromlist=3",
       "window.location='displaySubjectList.htm?s={SID}'", "delete SubjectList 3"},
      // The buttons that name the entry post it; a link does not delete.
      {"/deletefromlist.cgi?s={SID}&type=FriendList&entry=a%40b&deletefromlist=3",
       "window.location='displayFriendList.htm?s={SID}&note=Nothing%20was%20deleted", ""},
      // A link cannot confirm an add: only the confirmation's form, sent as a POST.
      {"/addtolist.cgi?s={SID}&type=FriendList&addtolist=.com&confirm=1", "displayFriendList.htm",
       "add FriendList .com"},
      {"/deletefromlist.cgi?s={SID}&type=%27);alert(1)//&deletefromlist=1",
       "window.location='display%27%29%3Balert%281%29%2F%2F.htm?s={SID}'", "delete ');alert(1)// 1"},
      {"/add2black.cgi?s={SID}&addtolist=Spam+Co", "<script language='Javascript'>history.back()</script>",
       "add EnemyList Spam Co"},
      {"/ADD2WHITE.CGI?s={SID}&ADDTOLIST=a%40b", "history.back()", "add FriendList a@b"},
      // The provider's redirect carries no session.
      {"/oauth2/callback?code=c%2B1&state=s", "callback c+1 s", "callback c+1 s"},
      {"/oauth2signin.cgi?s={SID}&OAUTH2_PROVIDER=custom", "sign-in custom", "sign-in custom"},
      {"/OAuth2Device.cgi?s={SID}&OAUTH2_CLIENT_ID=app", "device app", "device app"},
  };
  for (const Case& c : cases) {
    // A gate for each case keeps a logout or a recorded call from reaching the next one.
    Gate g;
    g.state().web.begin();
    const std::string id = g.state().web.sessionId;
    // The first request has an empty session field although a session is open. Paths with the
    // placeholder must give the session-ended text; the log-in page, logout and the provider's
    // callback must not.
    EXPECT_EQ(g.body(withSession(c.path, "")).find(kEnded) != std::string::npos,
              c.path != "/" && c.path.find("{SID}") != std::string::npos)
        << c.path << " without a session";
    // The callback route reaches its handler without a session, so its call from the first request
    // has to go before the second is counted.
    g.calls.clear();
    EXPECT_NE(g.body(withSession(c.path, id)).find(withSession(c.answer, id)), std::string::npos) << c.path;
    EXPECT_EQ(g.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.path;
  }
}

TEST(RequestGate, ABatchsBannerTravelsInItsRedirectAndShowsEscapedOnTheBoxPage) {
  Gate g;
  g.state().web.begin();
  const std::string id = g.state().web.sessionId;
  // The banner holds what could break each step: quotes for the script string, tags for the page,
  // a line break, and "&msg=9", which would become a field of its own if it weren't encoded.
  const std::string banner =
      "Restored to you@example.org: '<b>Hi</b> & more' from ann@example.org\r\nSkipped x=1&msg=9";
  const std::string page = "<h1></h1>\r\n<!--SSBANNER-->\r\n<main>";
  g.gate.handlers.spamboxBatch = [&](const WebRequest&, const RouteHandlers::ActionDone& done) { done(banner); };
  g.gate.handlers.inboxBatch = g.gate.handlers.spamboxBatch;
  std::vector<std::string> verdicts;
  g.gate.handlers.notSpam = [&](const std::string& fileName, const RouteHandlers::ActionDone& done) {
    verdicts.push_back("not spam " + fileName);
    done(banner);
  };
  g.gate.handlers.isSpam = [&](const std::string& uidl, const RouteHandlers::ActionDone& done) {
    verdicts.push_back("spam " + uidl);
    done(banner);
  };
  g.gate.handlers.spamboxPage = [&](int16_t start, const std::string&) { return HttpAnswer::html(std::to_string(start) + page); };
  g.gate.handlers.inboxPage = [&](int16_t start, const std::string&, const AnswerSink& a) {
    a(HttpAnswer::html(std::to_string(start) + page));
  };
  // The leading -1 shows that the handler got no start number, so the "msg=9" inside the banner
  // stayed text.
  const std::string shown = "-1<h1></h1>\r\n<p class=\"banner\" role=\"status\">Restored to you@example.org: "
                            "'&lt;b&gt;Hi&lt;/b&gt; &amp; more' from ann@example.org<br>\r\nSkipped x=1&amp;msg=9"
                            "</p>\r\n<main>";
  const std::pair<std::string, std::string> routes[] = {
      {"/deleterestore.cgi", "spambox"}, {"/delete.cgi", "inbox"}, {"/notspam.cgi", "spambox"}, {"/isspam.cgi", "inbox"}};
  for (const auto& [route, box] : routes) {
    SCOPED_TRACE(route);
    // One body serves all four routes. The fields decode to uidl "u 1/2" and fn "a+b'.txt", the
    // values checked in `verdicts` below.
    const std::string redirect = g.post(route + "?s=" + id, "uidl=u+1%2F2&fn=a%2Bb%27.txt&END=1")->body;
    const std::string prefix = "window.location='display" + box + ".htm?s=" + id + "&note=";
    const std::size_t at = redirect.find(prefix);
    ASSERT_NE(at, std::string::npos) << redirect;
    // "window.location='" is 17 characters long, so the target starts right behind the quote and
    // runs to the next one.
    const std::string target = redirect.substr(at + 17, redirect.find('\'', at + 17) - at - 17);
    EXPECT_EQ(target.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~%&=?"),
              std::string::npos) << "nothing in the address can end the script's string: " << target;
    // Follows the redirect as a browser would, to show that the encoded note decodes back to the
    // same banner and is escaped just once.
    EXPECT_EQ(g.body("/" + target), shown);
  }
  EXPECT_EQ(g.body("/displayspambox.htm?s=" + id), "-1<h1></h1>\r\n\r\n<main>") << "no banner without a note";
  EXPECT_EQ(verdicts, (std::vector<std::string>{"not spam a+b'.txt", "spam u 1/2"}));
  // A GET with a valid session still reaches no handler; the count below stays at the two verdicts
  // given by POST.
  EXPECT_NE(g.body("/notspam.cgi?s=" + id + "&fn=a.txt").find("Unrecognized page: "), std::string::npos)
      << "the one-click verdicts take POST only";
  EXPECT_EQ(verdicts.size(), 2u);
}

TEST(RequestGate, AListAddAsksOrAnswersInABannerOnTheListPage) {
  Gate g;
  g.state().web.begin();
  const std::string id = g.state().web.sessionId;
  g.gate.handlers.listAddAsked = [&](const std::string& name, const std::string& entry, bool confirmed) {
    // The two parts of the answer are alternatives: a page is sent as it is and asks for
    // confirmation, while a text without a page becomes the note of a redirect.
    if (!confirmed) return RouteHandlers::ListAddAnswer{HttpAnswer::html("asked " + name + " " + entry), ""};
    return RouteHandlers::ListAddAnswer{std::nullopt, "'" + entry + "' added to the " + name + "."};
  };
  g.gate.handlers.listPage = [](const std::string& name, const std::string&) {
    return HttpAnswer::html(name + " <!--SSBANNER-->");
  };
  // The type arrives in lower case, yet the handler gets "FriendList". The redirect below keeps
  // the spelling that was sent, which works because page names match in any case.
  EXPECT_EQ(g.post("/addtolist.cgi?s=" + id, "addtolist=.com&type=friendlist&END=1")->body, "asked FriendList .com");
  const std::string redirect = g.post("/addtolist.cgi?s=" + id, "addtolist=.com&type=friendlist&confirm=1&END=1")->body;
  const std::string note = "&note=%27.com%27%20added%20to%20the%20FriendList.";
  EXPECT_EQ(redirect, "<script language='Javascript'>window.location='displayfriendlist.htm?s=" + id + note +
                          "'</script>");
  EXPECT_EQ(g.body("/displayfriendlist.htm?s=" + id + note),
            "FriendList <p class=\"banner\" role=\"status\">'.com' added to the FriendList.</p>");
  g.calls.clear();
  // A POST with `entry` deletes by the entry's text through listDeleteNamed, not by its position
  // in the list.
  g.post("/deletefromlist.cgi?s=" + id, "type=FriendList&entry=a%40b&END=1");
  EXPECT_EQ(g.calls, std::vector<std::string>{"delete FriendList entry a@b"});
}

// So are the icon and the style sheet of the pages without a session.
TEST(RequestGate, TheIconAndTheLoginStyleSheetGoOutByteForByteWithoutASession) {
  Gate g;
  const std::pair<const char*, const char*> files[] = {{"grelvane.ico", "image/x-icon"},
                                                       {"login.css", "text/css; charset=utf-8"}};
  for (const auto& [file, type] : files) {
    const std::optional<HttpAnswer> answer = g.get(std::string("/") + file);
    ASSERT_TRUE(answer) << file;
    EXPECT_EQ(answer->contentType, type);
    // Compared with the file's bytes, so any marker filling or change of line ends on the way out
    // would fail here. The default program folder has the templates installed.
    EXPECT_EQ(answer->body, g.program.read(std::string("data/") + file));
  }
}

TEST(RequestGate, UnloadEndsTheProgramOnlyForALoopbackPeer) {
  Gate g;
  // No answer comes back at all, which is how a served unload differs from every refusal below.
  EXPECT_FALSE(g.get("/UNLOADME", true));
  EXPECT_EQ(g.closings, 1);
  // For a peer that isn't local the path is like any unknown one: session-ended text without a
  // session, and the unrecognized page with one.
  EXPECT_NE(g.get("/unloadme", false)->body.find(kEnded), std::string::npos);
  g.state().web.begin();
  EXPECT_NE(g.get("/unloadme?s=" + g.state().web.sessionId, false)->body.find("Unrecognized page: "),
            std::string::npos);
  EXPECT_EQ(g.closings, 1);
}

TEST(RequestGate, AnUnrecognisedPageIsANotFoundPageInTheFrameWithoutTheSessionId) {
  Gate g;
  // Has to exist before the request, so that the beep is recorded.
  testing::RecordingNotice notice;
  g.state().web.begin();
  const std::string& id = g.state().web.sessionId;
  // The id appears twice, so hiding only the `s` field would leave the second copy in the page.
  // The tag checks escaping at the same time.
  const std::string path = "nothing<b>?s=" + id + "&again=" + id;
  // Log lines written before this position are left out of the comparison below.
  const std::size_t mark = g.state().log.windowText().size();
  const HttpAnswer answer = g.get("/" + path).value_or(HttpAnswer{});
  EXPECT_EQ(answer.status, "404 Not Found");
  EXPECT_NE(answer.body.find("Unrecognized page: nothing&lt;b&gt;?s=…&amp;again=…</h2>"), std::string::npos)
      << answer.body;
  EXPECT_NE(answer.body.find("<p>If problem persists, contact developer.</p>"), std::string::npos);
  EXPECT_NE(answer.body.find("<header class=\"top\">"), std::string::npos) << "in the frame of top.inc";
  EXPECT_EQ(answer.body.find(id), std::string::npos);
  EXPECT_EQ(answer.body.find("<!--SS"), std::string::npos) << "every marker of the frame is filled";
  EXPECT_EQ(notice.events, std::vector<std::string>{"beep"});
  // The log keeps the tag unescaped, since it is plain text, but holds neither copy of the session
  // id.
  EXPECT_EQ(testing::loggedMessages(g.state().log, mark),
            std::vector<std::string>{"***Unrecognized page: nothing<b>&again=****"});
}

TEST(RequestGate, FilterNowRunsTheFilterAndLeadsToTheSpamBox) {
  Gate g;
  g.state().web.begin();
  const std::size_t mark = g.state().log.windowText().size();
  // The answer is held back until the run has ended, so the spam box it leads to already has the
  // results.
  EXPECT_EQ(g.body("/mailfilter.cgi?s=" + g.state().web.sessionId),
            "<script language='Javascript'>window.location='displayspambox.htm?s=" + g.state().web.sessionId +
                "'</script>");
  EXPECT_EQ(g.filterRuns, 1);
  EXPECT_EQ(testing::loggedMessages(g.state().log, mark),
            (std::vector<std::string>{"Filter mail (user request)"}));
  EXPECT_FALSE(g.state().runUnderWay()) << "the page came once the run had ended";
}

// The account matches in any case. The password has to match exactly after decoding: other letter
// case or one missing character at the end is refused, and so is a form without the field.
TEST(Login, AcceptsTheAccountInAnyCaseAndOnlyTheExactPassword) {
  struct Case {
    std::string form;
    bool accepted;
  } cases[] = {
      {"POP_ACCOUNT=BOB&POP_PASSWORD=p%40ss%2Bw+rd&END=1", true},
      {"pop_account=bob&pop_password=p%40ss%2bw+rd", true},  // the last field counts too
      {"POP_ACCOUNT=bob&POP_PASSWORD=P%40SS%2BW+RD&END=1", false},
      {"POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+r&END=1", false},
      {"POP_ACCOUNT=bobby&POP_PASSWORD=p%40ss%2Bw+rd&END=1", false},
      {"POP_ACCOUNT=bob&END=1", false},
  };
  for (const Case& c : cases) {
    Gate g;
    // A session is opened first, so that a refused log-in can be seen to leave it and an accepted
    // one to replace it.
    g.state().web.begin();
    const std::string before = g.state().web.sessionId;
    const std::size_t mark = g.state().log.windowText().size();
    const std::string answer = g.login(c.form);
    const std::vector<std::string> lines = testing::loggedMessages(g.state().log, mark);
    // Stops the test here unless there is exactly one line, since the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1u) << c.form;
    if (c.accepted) {
      // The redirect carries the new session id, which is 64 capital letters.
      EXPECT_TRUE(std::regex_match(answer, std::regex("<script language='Javascript'>window.location="
                                                      "'displaySpambox.htm\\?s=[A-Z]{64}'</script>")))
          << answer;
      EXPECT_NE(g.state().web.sessionId, before);
      EXPECT_NE(answer.find(g.state().web.sessionId), std::string::npos);
      EXPECT_EQ(lines[0].rfind("Successful login: ", 0), 0u);
    } else {
      EXPECT_EQ(answer, "<script language='Javascript'>alert('Login incorrect!');history.back()</script>");
      EXPECT_EQ(g.state().web.sessionId, before) << "a refused login leaves the session alone";
      // Only the start is compared, so the case with "bobby" passes as well.
      EXPECT_EQ(lines[0].rfind("Bad login: bob", 0), 0u);
      EXPECT_EQ(lines[0].find("ss"), std::string::npos) << "no password in the log";
    }
  }
}

// The form sends just what is stored, so a plain comparison would succeed, even with both empty.
// No session is opened beforehand, so an empty id means that none was started.
TEST(Login, NothingGetsInWhileTheStoredAccountOrPasswordIsEmpty) {
  for (const auto& [account, password] : {std::pair{"", "pw"}, std::pair{"bob", ""}, std::pair{"", ""}}) {
    Gate g;
    g.state().settings.POP_ACCOUNT = account;
    g.state().settings.POP_PASSWORD = password;
    g.login(std::string("POP_ACCOUNT=") + account + "&POP_PASSWORD=" + password + "&END=1");
    EXPECT_TRUE(g.state().web.sessionId.empty()) << account << "/" << password;
  }
}

TEST(Login, FiveFailuresPauseTheAddressEvenForTheRightPasswordAndLogOnce) {
  Gate g;
  auto clock = LoginThrottle::Clock::now();
  // The throttle reads the local `clock` by reference, so moving that variable moves its time
  // without a wait.
  g.gate.loginThrottle.now = [&clock] { return clock; };
  const std::string wrong = "POP_ACCOUNT=bob&POP_PASSWORD=guess&END=1";
  const std::string right = "POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+rd";
  // All five failures get the ordinary refusal. The pause shows from the sixth attempt on, which
  // has the right password and still gets no session.
  for (int i = 0; i < 5; ++i) EXPECT_NE(g.login(wrong, "10.9.9.9").find("Login incorrect!"), std::string::npos);
  const std::string paused = "Log-ins from this address are paused for 1 minute.";
  EXPECT_NE(g.login(right, "10.9.9.9").find(paused), std::string::npos);
  EXPECT_TRUE(g.state().web.sessionId.empty());
  const auto visit = testing::gateAnswer(g.gate, webRequestMake("/", "GET / HTTP/1.1\r\n\r\n", "10.9.9.9", false));
  EXPECT_NE(visit->body.find(paused), std::string::npos) << "the log-in page says so";
  const auto lines = testing::loggedMessages(g.state().log);
  const std::string banLine = "**5 failed log-ins from 10.9.9.9: its log-ins are paused for 1 minute.";
  // The refused sixth attempt and the visit to the log-in page came before this count, so neither
  // may add a second line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), banLine), 1);

  g.login(right, "10.8.8.8");
  EXPECT_FALSE(g.state().web.sessionId.empty()) << "another address logs in";
  // Exactly one minute is enough: the pause is over at its limit, not after it.
  clock += std::chrono::minutes(1);
  // Ends the session of the other address; otherwise the id would be non-empty without the log-in
  // that follows.
  g.state().web.end();
  g.login(right, "10.9.9.9");
  EXPECT_FALSE(g.state().web.sessionId.empty()) << "after the pause";
}

TEST(HostCheck, ARequestForAnotherNameGets421AndOneWithoutHostIsServed) {
  Gate g;
  g.state().settings.listenPort = 7000;
  // Takes the header lines with their line ends and adds the blank line that closes the header, so
  // an empty string gives a request without Host.
  const auto answerFor = [&g](const std::string& headers) {
    return testing::gateAnswer(g.gate, webRequestMake("/", "GET / HTTP/1.1\r\n" + headers + "\r\n", "127.0.0.1", true));
  };
  EXPECT_EQ(answerFor("Host: evil.example:7000\r\n")->status, "421 Misdirected Request");
  EXPECT_EQ(answerFor("Host: 127.0.0.1:7000\r\n")->status, "200 OK");
  EXPECT_EQ(answerFor("")->status, "200 OK") << "an HTTP/1.0 client sends none";
  // The setting is changed on the running gate and applies to the next request. The name is stored
  // without a port, yet it admits the host with port 7000.
  g.state().settings.HTTP_HOSTS = "evil.example";
  EXPECT_EQ(answerFor("Host: evil.example:7000\r\n")->status, "200 OK");
}

// UNLOADME stands for every route that changes something; the browser says where a request comes from.
TEST(CrossSite, ARequestFromAnotherSitesPageIsRefusedAndOneThatSaysNothingIsServed) {
  struct Case {
    std::string headers;
    bool served;
  };
  const Case cases[] = {
      {"", true},
      {"Sec-Fetch-Site: same-origin\r\nOrigin: http://127.0.0.1:7000\r\n", true},
      {"Sec-Fetch-Site: none\r\n", true},
      {"Sec-Fetch-Site: cross-site\r\nOrigin: null\r\n", false},
      {"Referer: http://localhost:7000/config.htm\r\n", true},
      {"Sec-Fetch-Site: cross-site\r\n", false},
      {"Sec-Fetch-Site: same-site\r\n", false},
      {"Origin: http://evil.example\r\n", false},
      {"Origin: http://127.0.0.1:7001\r\n", false},
      {"Origin: http://localhost\r\n", false},
      {"Origin: null\r\n", true},
      {"Referer: http://evil.example:7000/page.htm\r\n", false},
  };
  for (const Case& c : cases) {
    Gate g;
    g.state().settings.listenPort = 7000;
    const auto answer = testing::gateAnswer(
        g.gate, webRequestMake("/UNLOADME", "GET /UNLOADME HTTP/1.1\r\n" + c.headers + "\r\n", "127.0.0.1", true));
    EXPECT_EQ(g.closings, c.served ? 1 : 0) << c.headers;
    // A served unload sends no answer, so having one is the opposite of being served.
    EXPECT_EQ(answer.has_value(), !c.served) << "only a refusal is answered: " << c.headers;
  }
}

TEST(CrossSite, AOneClickVerdictFromAnotherSitesPageIsRefused) {
  Gate g;
  // The session is valid and the method is POST, so the header alone can be the reason for the
  // refusal.
  g.state().web.begin();
  int called = 0;
  g.gate.handlers.notSpam = [&](const std::string&, const RouteHandlers::ActionDone& done) { ++called, done(""); };
  g.gate.handlers.isSpam = g.gate.handlers.notSpam;
  for (const std::string route : {"/notspam.cgi", "/isspam.cgi"}) {
    const std::string path = route + "?s=" + g.state().web.sessionId;
    const auto refused = testing::gateAnswer(
        g.gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\nfn=a.txt&uidl=u&END=1",
                               "127.0.0.1", true));
    EXPECT_EQ(refused->status, crossSiteRefusal().status) << route;
  }
  // The status alone wouldn't show that the handlers were left alone; this count does.
  EXPECT_EQ(called, 0);
}

TEST(CrossSite, LogoutAndLoginFromAnotherSiteChangeNothingAndLoginTakesPostOnly) {
  Gate g;
  g.login("POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+rd&END=1");
  const std::string session = g.state().web.sessionId;
  // Holds the header and the blank line after it, so a form body can be appended directly.
  const std::string crossSite = "Sec-Fetch-Site: cross-site\r\n\r\n";
  const auto logout = webRequestMake("/logout.cgi", "GET /logout.cgi HTTP/1.1\r\n" + crossSite, "127.0.0.1", true);
  EXPECT_EQ(testing::gateAnswer(g.gate, logout)->status, "403 Forbidden");
  EXPECT_EQ(g.state().web.sessionId, session);
  const std::string form = "POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+rd&END=1";
  // The account and password are right, so a log-in that went through would show as a changed
  // session id.
  testing::gateAnswer(g.gate, webRequestMake("/login.cgi", "POST /login.cgi HTTP/1.1\r\n" + crossSite + form,
                                             "127.0.0.1", true));
  EXPECT_EQ(g.state().web.sessionId, session) << "no new session from another site";
  // With no session left, any id found after the GET could only come from that log-in.
  g.state().web.end();
  g.get("/login.cgi?" + form);
  EXPECT_TRUE(g.state().web.sessionId.empty()) << "a log-in by GET reaches no route";
}

TEST(Session, EndsByLogoutByTheTimerAndByALaterLoginAndNeedsTheExactId) {
  Gate g;
  g.login("POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+rd&END=1");
  const std::string first = g.state().web.sessionId;
  // Valid means just that the session-ended text is absent; what the route itself answers doesn't
  // matter here.
  auto valid = [&g](const std::string& path) { return g.body(path).find(kEnded) == std::string::npos; };
  EXPECT_TRUE(valid("/config.htm?s=" + first));
  EXPECT_TRUE(valid("/displayspam.cgi?fn=a.txt&s=" + first));
  // Each address contains the right id in a wrong place: in the path, under another name, under a
  // name that ends in s, with a letter too many, and behind "s=" inside another field's value.
  for (const std::string& elsewhere : {"/config.htm/" + first, "/config.htm?x=" + first, "/config.htm?as=" + first,
                                       "/config.htm?s=" + first + "A", "/config.htm?x=1s=" + first})
    EXPECT_FALSE(valid(elsewhere)) << "only a field s= holds the id: " << elsewhere;
  std::string lower = first;
  // The shift by 'a' - 'A' works because the id consists of capital letters only.
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  EXPECT_FALSE(valid("/config.htm?s=" + lower));
  // An id of the right length and alphabet is still refused when it isn't the current one.
  EXPECT_FALSE(valid("/config.htm?s=" + std::string(64, 'A')));

  g.login("POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+rd&END=1");
  const std::string second = g.state().web.sessionId;
  EXPECT_FALSE(valid("/config.htm?s=" + first)) << "a new login ends the old session";
  EXPECT_TRUE(valid("/config.htm?s=" + second));

  g.body("/logout.cgi");
  EXPECT_FALSE(valid("/config.htm?s=" + second));

  g.login("POP_ACCOUNT=bob&POP_PASSWORD=p%40ss%2Bw+rd&END=1");
  const std::string third = g.state().web.sessionId;
  // One minute short of the limit the poll keeps the session: with 30 minutes, 29 is still valid.
  g.state().web.sessionMinutes = g.state().settings.SESSION_MIN - 1;
  g.state().onSessionPoll();
  EXPECT_TRUE(valid("/config.htm?s=" + third));
  // One more minute reaches the limit and the next poll ends the session. The request just before
  // didn't restart the count, so the length runs from the log-in and not from the last page.
  g.state().onMinuteTick();
  g.state().onSessionPoll();
  EXPECT_FALSE(valid("/config.htm?s=" + third));
}

}  // namespace
}  // namespace grelvane
