/*
 * Drives the web routes that start and finish an OAuth2 sign-in, from the settings form's button
 * to the stored token, against the rig's authorization server. A browser sign-in passes through
 * the helpers in a fixed order: signInButton posts the form, scriptTarget takes the provider's
 * address out of the script answer, providerAnswer approves or declines there and gives the
 * callback path, and dispatch sends that path to the program. A device sign-in has no callback;
 * the event loop has to run until the approval is noticed. The fixture's program, web interface
 * and client are shared by the helpers, so a test that replaces the client does so before it
 * presses a button.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/settings_update.h"
#include "app/web_interface.h"
#include "oauth/oauth2_tokens.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/oauth2_rig.h"
#include "support/script_server.h"
#include "support/gate_answer.h"
#include "support/temp_program.h"
#include "web/markup.h"

namespace grelvane {
namespace {

using namespace std::chrono_literals;
using testing::OAuth2Rig;
using testing::OAuth2RigTest;
using testing::TempProgramFolder;

std::string encoded(const std::string& text) {
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// A script string with its \xHH escapes undone.
std::string unescaped(const std::string& escaped) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    // An escape counts only if both digits are there, so a cut-off one at the end is copied as it
    // stands. In "a\x26b" the backslash is at 1 and the size is 6: "26" gives '&', the extra step
    // of 3 and the loop's own step lead to 5, and 'b' comes next.
    const bool hex = escaped.compare(i, 2, "\\x") == 0 && i + 3 < escaped.size();
    text += hex ? static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16)) : escaped[i];
    if (hex) i += 3;
  }
  return text;
}

// The address inside a script answer's window.location='...'.
std::string scriptTarget(const std::string& script) {
  std::smatch match;
  // The match ends at the first quote, so a quote within the address has to arrive escaped. An
  // answer without a redirect gives an empty string.
  if (!std::regex_search(script, match, std::regex("window\\.location='([^']*)'"))) return "";
  return unescaped(match[1]);
}

// The texts of a script answer's alert('...') calls, in order.
std::vector<std::string> scriptAlerts(const std::string& script) {
  std::vector<std::string> alerts;
  // Kept in a named variable because the iterator refers to the regex and does not copy it.
  const std::regex call("alert\\('([^']*)'\\);");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), call); it != std::sregex_iterator(); ++it)
    alerts.push_back(unescaped((*it)[1]));
  return alerts;
}

// The program's routes over a temporary program folder with a web session, signing in to the rig's authorization
// server as a custom provider with a client of this test.
class SignInRoutes : public OAuth2RigTest {
 protected:
  void SetUp() override {
    OAuth2RigTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function only, so it is asked
    // for here before a program is built without a working rig.
    if (!IsSkipped() && !HasFatalFailure()) freshProgram();
  }

  // Replaces the program and its web interface, so that no pending sign-in, stored token or log
  // line of an earlier case remains. The web interface is built on the program's state, so it goes
  // first and is made last. References into the old state are dangling afterwards.
  void freshProgram() {
    web.reset();
    program.reset();  // first, so that its config folder is restored before the next one sets its own
    program = std::make_unique<TempProgramFolder>();
    web = std::make_unique<WebInterface>(program->state());
    state().settings.POP_ACCOUNT = user.name;
    // The session has to exist before a request is made, since the helpers and tests put its id
    // into the addresses they ask for.
    state().web.begin();
  }

  AppState& state() { return program->state(); }

  // Hands a request straight to the gate, with no socket between. An empty body makes it a GET,
  // any other a POST. The loopback flag sets both the peer address and the request's own flag, so
  // the two agree. The route must give an answer, as the result is dereferenced.
  HttpAnswer dispatch(const std::string& path, const std::string& body = "", bool fromLoopback = true) {
    const std::string text = (body.empty() ? "GET " : "POST ") + path + " HTTP/1.1\r\n\r\n" + body;
    return *testing::gateAnswer(web->gate, webRequestMake(path, text, fromLoopback ? "127.0.0.1" : "10.1.2.3", fromLoopback));
  }

  // The settings page's form with the test server as the provider, sent by one of its sign-in buttons.
  HttpAnswer signInButton(const std::string& route, bool fromLoopback = true, std::string tokenUrl = "") {
    const OAuth2Rig& server = oauth2();
    // An empty address stands for the rig's own token endpoint; a test that wants the code
    // exchange to go elsewhere passes another.
    if (tokenUrl.empty()) tokenUrl = server.tokenUrl();
    return dispatch("/" + route + "?s=" + state().web.sessionId,
                    "TEST_MODE=1&OAUTH2_PROVIDER=custom&OAUTH2_CLIENT_ID=" + encoded(client.id) + "&OAUTH2_SCOPE=mail" +
                        "&OAUTH2_AUTHORIZE_URL=" + encoded(server.authorizeUrl()) +
                        "&OAUTH2_TOKEN_URL=" + encoded(tokenUrl) +
                        "&OAUTH2_DEVICE_URL=" + encoded(server.deviceUrl()) + "&END=1",
                    fromLoopback);
  }

  // What the browser does on the provider's page; gives the path and query it is sent back to.
  std::string providerAnswer(const std::string& address, bool approve) {
    // The address must begin with the rig's URL, which is cut off because get takes a path; substr
    // throws on an address shorter than that, such as the empty one of a failed scriptTarget. The
    // page stays in a variable because the match below points into its body.
    const auto page = oauth2().get(address.substr(oauth2().url().size()));
    std::smatch consent;
    if (!std::regex_search(page.body, consent, std::regex("name=\"consent\" value=\"([^\"]+)\""))) return "";
    const auto back = oauth2().postForm(
        "/authorize", {{"consent", consent[1]}, {"user", user.name}, {"decision", approve ? "approve" : "deny"}});
    const std::size_t path = back.location.find("/oauth2/callback");
    return path == std::string::npos ? "" : back.location.substr(path);
  }

  // Asks about the settings as they are now, so a stored sign-in no longer counts once the account
  // has been changed.
  bool signedInNow() { return state().oauth2Tokens.signedIn(state().settings); }

  // Declared before web, so that web is destroyed first, the same order freshProgram keeps.
  std::unique_ptr<TempProgramFolder> program;
  std::unique_ptr<WebInterface> web;
};

TEST_F(SignInRoutes, TheCallbackSignsInOnlyOnceForTheSignInStartedHere) {
  enum class Answer { none, approved, declined };
  // One callback under test per case, with what may happen before it. The field codeExchanges
  // counts the exchanges up to and including that callback; a right one sent afterwards, where
  // realOneCounts is set, adds one more.
  struct Case {
    const char* what;
    Answer provider;
    bool wrongState, fromElsewhere, afterTenMinutes, secondCallback;
    const char* page;     // what the answer page says
    bool backLink;        // and whether it leads back to the settings page the sign-in was started from
    bool realOneCounts;   // the right callback sent after this one still signs in
    int codeExchanges;
    bool accountChangedMeanwhile = false;
  } cases[] = {
      {"no sign-in pending", Answer::none, false, false, false, false, "no sign-in is waiting", false, false, 0},
      {"a wrong state", Answer::approved, true, false, false, false, "does not belong to the sign-in", false, true, 0},
      {"another address", Answer::approved, false, true, false, false, "from another machine", false, true, 0},
      {"an expired sign-in", Answer::approved, false, false, true, false, "longer than 10 minutes", false, false, 0},
      {"declined at the provider", Answer::declined, false, false, false, false, "refused the sign-in", true, false,
       0},
      {"a good one", Answer::approved, false, false, false, false, "Grelvane can now log on", true, false, 1},
      {"a second callback", Answer::approved, false, false, false, true, "no sign-in is waiting", false, false, 1},
      // The token would be bound to the old account: the sign-in ends when the settings are saved.
      {"the account changed meanwhile", Answer::approved, false, false, false, false, "no sign-in is waiting", false,
       false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rig counts grants by client, so a client of its own lets each case expect a count that
    // starts at 0.
    client = oauth2().registerClient();
    freshProgram();
    std::string callback = "/oauth2/callback?code=made-up-code&state=made-up-state";
    if (c.provider != Answer::none) {
      callback = providerAnswer(scriptTarget(signInButton("oauth2signin.cgi").body), c.provider == Answer::approved);
      ASSERT_FALSE(callback.empty());
    }
    // Only the state is replaced; the code stays one the provider issued, so the refusal rests on
    // the state alone.
    const std::string sent = c.wrongState ? std::regex_replace(callback, std::regex("state=[^&]+"), "state=x")
                                          : callback;
    if (c.afterTenMinutes) {
      // Ten minutes are 600 seconds, so 601 is just past the limit. The sign-in must stop being
      // pending by the clock alone, before a callback arrives.
      state().browserSignIn.clock = [] { return std::chrono::steady_clock::now() + 601s; };
      EXPECT_FALSE(state().browserSignIn.pending()) << "no longer shown as waiting";
    }
    // Saving another account has to end the pending sign-in at once, with a line in the log, and
    // not just when the callback comes.
    if (c.accountChangedMeanwhile) {
      SettingsForm changed;
      changed.POP_ACCOUNT = "someone-else";
      ASSERT_FALSE(settingsStore(state(), changed));
      EXPECT_NE(state().log.windowText().find(kSignInSettingsChanged), std::string::npos);
    }
    if (c.secondCallback) {
      // Uses up the pending sign-in, so that the same callback sent again below finds none
      // waiting.
      EXPECT_NE(dispatch(callback).body.find("<h1>Signed in</h1>"), std::string::npos);
    }
    const std::string page = dispatch(sent, "", !c.fromElsewhere).body;
    EXPECT_NE(page.find(c.page), std::string::npos) << page;
    const std::string backLink = "href=\"/config.htm?s=" + state().web.sessionId + "\"";
    EXPECT_EQ(page.find(backLink) != std::string::npos, c.backLink) << page;
    // The page ends in one of two ways: a link back to the settings, or the advice to close it.
    EXPECT_EQ(page.find("You can close this page.") != std::string::npos, !c.backLink) << page;
    // Read before the right callback is sent below, which would add a line of its own.
    const std::string line = testing::loggedMessages(state().log).back();
    // The second callback is the exception: one exchange has taken place and the program is signed
    // in, yet the line of the callback under test reports a failure.
    const bool signsIn = c.codeExchanges == 1 && !c.secondCallback;
    EXPECT_EQ(line.rfind(signsIn ? "OAuth2 sign-in done: " : "**OAuth2 sign-in failed: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.page), std::string::npos) << line;
    EXPECT_EQ(signedInNow(), c.codeExchanges == 1);
    if (c.realOneCounts) {
      EXPECT_NE(dispatch(callback).body.find("<h1>Signed in</h1>"), std::string::npos);
    }
    // For the wrong state this is 0 + 1: the refused callback exchanged nothing, and the right one
    // after it did. For the second callback it is 1 + 0, as the repeat must not reach the token
    // endpoint.
    EXPECT_EQ(oauth2().counters(client.id).grant("authorization_code"), c.codeExchanges + (c.realOneCounts ? 1 : 0));
    std::smatch code;
    // A callback without a code has nothing to look for. The made-up code of the first case is
    // checked too.
    if (std::regex_search(callback, code, std::regex("code=([^&]+)"))) {
      EXPECT_EQ(state().log.windowText().find(code[1]), std::string::npos) << "the code is never logged";
      EXPECT_EQ(page.find(code[1]), std::string::npos);
    }
  }
}

TEST_F(SignInRoutes, TheCallbackWaitsForItsTokenEndpointWhileOtherPagesAreServed) {
  testing::StallingServer tokenEndpoint;
  // The rig still handles the consent, but the program is told to exchange the code at the
  // stalling server, so the sign-in hangs at its last step.
  const std::string started =
      signInButton("oauth2signin.cgi", true, "http://" + tokenEndpoint.address() + "/token").body;
  const std::string callback = providerAnswer(scriptTarget(started), true);
  ASSERT_FALSE(callback.empty());
  std::optional<HttpAnswer> page;
  // Goes to the gate directly because the dispatch helper needs an answer to return, and this
  // request has none until the endpoint lets go. The answer is written into page, which therefore
  // has to outlive the request.
  web->gate.dispatch(webRequestMake(callback, "GET " + callback + " HTTP/1.1\r\n\r\n", "127.0.0.1", true),
                     [&page](std::optional<HttpAnswer> given) { page = std::move(given); });

  EXPECT_NE(dispatch("/config.htm?s=" + state().web.sessionId).body.find("OAuth2"), std::string::npos);
  EXPECT_FALSE(page) << "the code is still being exchanged";
  // The endpoint lets go without having given a token, so the waiting page is answered with a
  // failure and nothing is stored.
  tokenEndpoint.letGo();
  ASSERT_TRUE(testing::runEventsUntil([&page] { return page.has_value(); }, 20000));
  EXPECT_NE(page->body.find("the token endpoint gave no token"), std::string::npos) << page->body;
  EXPECT_FALSE(signedInNow());
}

TEST_F(SignInRoutes, TheDeviceSignInShowsItsCodeOnTheSettingsPageUntilItIsApproved) {
  // A polling interval of 1 lets the program notice the approval well within the wait below.
  oauth2().configure(client.id, {.deviceInterval = 1});
  const HttpAnswer started = signInButton("oauth2device.cgi");
  // Unlike the browser sign-in, this one leads back to the settings page, where the user reads the
  // code to enter at the provider.
  EXPECT_EQ(scriptTarget(started.body), "config.htm?s=" + state().web.sessionId) << started.body;
  const std::string code = state().deviceSignIn.userCode();
  ASSERT_FALSE(code.empty());
  const std::string page = dispatch("/config.htm?s=" + state().web.sessionId).body;
  EXPECT_NE(page.find("enter the code <b id=\"oauth2-user-code\">" + code + "</b>"), std::string::npos) << page;
  EXPECT_NE(page.find(">Not signed in<"), std::string::npos);
  EXPECT_NE(state().log.windowText().find(code), std::string::npos) << "the log shows the code too";

  ASSERT_TRUE(oauth2().answerDeviceCode(code, true, user.name));
  // The approval happens at the provider and sends nothing to the program, which finds out by
  // polling; that needs the event loop to run.
  ASSERT_TRUE(testing::runEventsUntil([this] { return !state().deviceSignIn.waiting(); }, 15000));
  const std::string after = dispatch("/config.htm?s=" + state().web.sessionId).body;
  EXPECT_NE(after.find(">Signed in<"), std::string::npos);
  EXPECT_NE(after.find("The sign-in with the code is done."), std::string::npos);

  // Not signed in for another account: no text of the page says signed in.
  SettingsForm otherAccount;
  otherAccount.POP_ACCOUNT = "someone-else";
  ASSERT_FALSE(settingsStore(state(), otherAccount));
  const std::string changed = dispatch("/config.htm?s=" + state().web.sessionId).body;
  EXPECT_NE(changed.find(">Not signed in<"), std::string::npos);
  // Searched without the closing bracket, so that a longer text beginning with "Signed in" would
  // be found as well.
  EXPECT_EQ(changed.find(">Signed in"), std::string::npos) << changed;
}

TEST_F(SignInRoutes, AFilterRunAfterTheBrowserSignInLogsOnWithTheToken) {
  // Set before the sign-in, because a sign-in belongs to the servers it was made with. The
  // button's form does not name a mail server, so its save leaves this one in place.
  state().settings.POP_SERVER = oauth2().popServer();
  state().settings.POP_PASSWORD = "not-the-password";  // never asked for
  rig().deliver(user, {testing::MailRig::messageText("Offers <deals@spam.example>", "Cheap")});
  const std::string callback = providerAnswer(scriptTarget(signInButton("oauth2signin.cgi").body), true);
  ASSERT_NE(dispatch(callback).body.find("<h1>Signed in</h1>"), std::string::npos);

  std::filesystem::create_directory(state().folder.spamDir());
  // The one listed friend is not the sender of the delivered mail, and the other two lists are
  // empty, so the run is expected to count it as spam: 0 messages, 1 spam.
  program->write("data/friendlist.txt", "friend@example.org\r\n");
  program->write("data/subjectlist.txt", "");
  program->write("data/enemylist.txt", "");
  // Comes before the request, so that the route has a run to start. The run goes on after the
  // answer, hence the wait for its end.
  connectFilterRun(state());
  dispatch("/mailfilter.cgi?s=" + state().web.sessionId);
  EXPECT_TRUE(testing::runEventsUntil([this] { return !state().runUnderWay(); }));
  EXPECT_NE(state().log.windowText().find("Mail filtered: 0 msgs. 1 spam."), std::string::npos)
      << state().log.windowText();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state().folder.spamDir()), {}), 1)
      << "the spam was copied: the run logged on and listed the mailbox";
  EXPECT_EQ(oauth2().counters(client.id).grant("refresh_token"), 0) << "the sign-in's access token served";
}

TEST_F(SignInRoutes, ASignInThatCannotStartSaysWhyOnTheSettingsPage) {
  struct Case {
    const char* what;
    bool usableEndpoints, fromLoopback;
    const char* alert;
  } cases[] = {
      {"an endpoint that may not carry a secret", false, true, "choose a provider"},
      // The provider would send that browser back to 127.0.0.1, its own machine.
      {"a browser on another machine", true, false, "a browser on this machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshProgram();
    // The second form names a token endpoint over plain HTTP on another machine and gives neither
    // a client nor an authorization address.
    const HttpAnswer answer =
        c.usableEndpoints ? signInButton("oauth2signin.cgi", c.fromLoopback)
                          : dispatch("/oauth2signin.cgi?s=" + state().web.sessionId,
                                     "OAUTH2_PROVIDER=custom&OAUTH2_TOKEN_URL=http%3A%2F%2F10.0.0.1%2Ftoken&END=1");
    EXPECT_NE(answer.body.find("alert("), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find(c.alert), std::string::npos) << answer.body;
    // A refused start leads back to the settings page, leaves nothing pending and still keeps the
    // form.
    EXPECT_EQ(scriptTarget(answer.body), "config.htm?s=" + state().web.sessionId);
    EXPECT_FALSE(state().browserSignIn.pending());
    EXPECT_EQ(state().settings.OAUTH2_PROVIDER, "custom") << "the form was saved first";
  }
}

// The save of either button tells what an update would: the passwords and the sign-in the moved servers took with
// them, in that order, then what the settings file could not keep (here, without a protection key, none can be made,
// the client secret): all before the browser goes on to the provider, or the alerts ahead of the sign-in's own and
// the file's note as the banner of the settings page it comes back to.
TEST_F(SignInRoutes, ASignInSaysWhatItsSaveDroppedOrCouldNotKeep) {
  const std::string kUnkept = "Saved, but the OAuth2 client secret holds only until Grelvane closes: it could not be "
                              "protected, so the settings file does not keep it.";
  const std::vector<std::string> kDropped{"The POP3 password must be entered again for the new server.",
                                          "The SMTP password must be entered again for the new server."};
  const std::vector<std::string> kSignInsLeft{"The new POP3 server needs a new OAuth2 sign-in.",
                                              "The new SMTP server needs a new OAuth2 sign-in."};
  const std::string kElsewhere = "No sign-in: the provider sends the browser back to this machine's own address, so "
                                 "sign in from a browser on this machine, or with a code.";
  // Takes the first list by value, so the shared lists stay as they are for the other rows.
  const auto joined = [](std::vector<std::string> texts, const std::vector<std::string>& more) {
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
  };
  // The rows without a key have no earlier sign-in, so they expect no sign-in alerts; the others
  // can protect the client secret, so they expect no note about the file. That note is an alert
  // when the browser leaves for the provider, as it will see no settings page then, and a banner
  // when it returns to one.
  struct Case {
    const char* route;
    bool fromLoopback;
    bool keyless;  // else signed in before, with a key that keeps every secret
    std::vector<std::string> alerts;
    std::string banner;  // of the settings page the answer leads back to
  } cases[] = {
      {"oauth2signin.cgi", true, true, joined(kDropped, {kUnkept}), ""},
      {"oauth2signin.cgi", false, true, joined(kDropped, {kElsewhere}), kUnkept},
      {"oauth2device.cgi", true, true, kDropped, kUnkept},
      {"oauth2signin.cgi", true, false, joined(kDropped, kSignInsLeft), ""},
      {"oauth2device.cgi", true, false, joined(kDropped, kSignInsLeft), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.route) + (c.fromLoopback ? "" : " from another machine") +
                 (c.keyless ? " without a key" : " signed in"));
    const OAuth2Rig& server = oauth2();
    client = server.registerClient(true);  // whose secret the device endpoint takes
    freshProgram();
    // Refers to this round's program and must be taken after freshProgram, which destroys the
    // previous one.
    Settings& s = state().settings;
    s.POP_SERVER = "pop.test", s.POP_PASSWORD = "pop secret";
    s.SMTP_SERVER = "smtp.test", s.SMTP_USER = user.name, s.SMTP_PASSWORD = "smtp secret";
    s.OAUTH2_PROVIDER = "custom", s.OAUTH2_CLIENT_ID = client.id;
    s.OAUTH2_AUTHORIZE_URL = server.authorizeUrl(), s.OAUTH2_TOKEN_URL = server.tokenUrl();
    s.OAUTH2_DEVICE_URL = server.deviceUrl();
    if (c.keyless) {
      // A plain file stands where the config folder's parent should be, so no folder can be made
      // below it and no key stored. This comes before the form is sent, since its save is what
      // needs the key. The next freshProgram restores the variable.
      program->write("not-a-folder", "");
      setenv("XDG_CONFIG_HOME", program->path("not-a-folder/config").c_str(), 1);
    } else {
      // Stored after the old servers are set, so that it belongs to them and the form's move
      // leaves it behind. Made-up tokens will do, as no log-on takes place here.
      ASSERT_TRUE(state().oauth2Tokens.storeSignIn(s, {"access-token", 3600, "refresh-token"}));
    }
    // Moves both servers and gives no new passwords, which is what drops the stored ones.
    const std::string form = "OAUTH2_PROVIDER=custom&OAUTH2_CLIENT_ID=" + encoded(client.id) +
                             "&OAUTH2_CLIENT_SECRET=" + encoded(client.secret) + "&OAUTH2_AUTHORIZE_URL=" +
                             encoded(server.authorizeUrl()) + "&OAUTH2_TOKEN_URL=" + encoded(server.tokenUrl()) +
                             "&OAUTH2_DEVICE_URL=" + encoded(server.deviceUrl()) +
                             "&POP_SERVER=pop.other&SMTP_SERVER=smtp.other&END=1";
    const HttpAnswer answer = dispatch("/" + std::string(c.route) + "?s=" + state().web.sessionId, form,
                                       c.fromLoopback);
    EXPECT_EQ(scriptAlerts(answer.body), c.alerts) << answer.body;
    const std::string target = scriptTarget(answer.body);
    const bool toProvider = std::string(c.route) == "oauth2signin.cgi" && c.fromLoopback;
    // The target is either the provider's full address or a relative one to the settings page.
    EXPECT_EQ(target.rfind(toProvider ? server.authorizeUrl() : "config.htm?s=", 0), 0u) << target;
    if (c.banner.empty()) {
      EXPECT_EQ(target.find("note="), std::string::npos) << target;
    } else {
      // The note travels in the target's query, so the banner appears only once that address is
      // fetched; it is relative and needs the slash.
      const std::string page = dispatch("/" + target).body;
      EXPECT_NE(page.find("<p class=\"banner\" role=\"status\">" + c.banner + "</p>"), std::string::npos) << page;
    }
    EXPECT_EQ(s.POP_PASSWORD + s.SMTP_PASSWORD, "") << "both dropped";
    EXPECT_EQ(s.OAUTH2_CLIENT_SECRET, client.secret) << "in effect until Grelvane closes";
    // Holds for both kinds of row: without a key the file leaves the secret out, and with one it
    // must not show it as typed.
    EXPECT_EQ(program->read("Grelvane.ini").find(client.secret), std::string::npos) << "never in the clear";
  }
}

}  // namespace
}  // namespace grelvane
