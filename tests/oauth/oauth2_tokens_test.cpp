#include "oauth/oauth2_tokens.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "oauth/stored_sign_in.h"
#include "support/file_size_limit.h"
#include "support/loopback_socket.h"
#include "support/oauth2_rig.h"
#include "support/script_server.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::OAuth2Tokens;

class OAuth2TokensTest : public testing::OAuth2RigTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so it has to be asked for here
  // before the rig is used.
  void SetUp() override {
    OAuth2RigTest::SetUp();
    if (IsSkipped()) return;
    restart();
    settings.OAUTH2_PROVIDER = "custom";
    settings.OAUTH2_CLIENT_ID = client.id;
    settings.OAUTH2_TOKEN_URL = oauth2().tokenUrl();
    settings.OAUTH2_AUTHORIZE_URL = oauth2().authorizeUrl();
    settings.POP_ACCOUNT = "alice";
  }
  // A cache as a new start of the program makes it: only the stored sign-in is there.
  void restart() {
    // The collected lines and seen tokens outlive the replaced cache, so a test that counts lines
    // after a restart clears them itself.
    cache = std::make_unique<OAuth2TokenCache>(program.root(), [this](const std::string& line) { lines.push_back(line); });
  }

  // A sign-in as the page makes it, whose access token is about to expire, so the first log-on refreshes.
  OAuth2Tokens signIn(int accessLifetime = 60) {
    const OAuth2Tokens minted = oauth2().mint("alice", client.id, accessLifetime);
    EXPECT_TRUE(cache->storeSignIn(settings, {minted.accessToken, accessLifetime, minted.refreshToken}));
    seen.push_back(minted.accessToken);
    seen.push_back(minted.refreshToken);
    return minted;
  }
  std::optional<std::string> accessToken() {
    auto token = cache->accessToken(settings, TokenUse::pop3);
    if (token) seen.push_back(*token);
    if (auto stored = readStoredSignIn(program.root(), signInBinding(settings))) seen.push_back(stored->refreshToken);
    return token;
  }
  int refreshes() const { return oauth2().counters(client.id).grant("refresh_token"); }
  std::string storedFile() const { return program.read("oauth2-sign-in.dat"); }

  // No token that went by is in the log or, in the clear, in the program folder.
  void expectNoTokenInTheClear() const {
    for (const std::string& token : seen) {
      for (const std::string& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
      EXPECT_EQ(storedFile().find(token), std::string::npos);
    }
    // rfind with position 0 matches at the very start only, so this is a prefix test.
    EXPECT_EQ(storedFile().rfind("dp1:", 0), 0u);
  }

  testing::TempProgramFolder program;
  Settings settings;
  std::vector<std::string> lines;
  std::unique_ptr<OAuth2TokenCache> cache;
  std::vector<std::string> seen;
};

TEST_F(OAuth2TokensTest, ATokenIsRefreshedWithinFiveMinutesOfItsEndAndTheRotatedRefreshTokenIsStored) {
  oauth2().configure(client.id, {.accessLifetime = 3600});
  const OAuth2Tokens minted = signIn(60);
  const auto first = accessToken();
  ASSERT_TRUE(first);
  EXPECT_NE(*first, minted.accessToken);
  EXPECT_EQ(oauth2().introspect(*first), "alice");
  EXPECT_EQ(accessToken(), first);
  EXPECT_EQ(refreshes(), 1);
  const auto rotated = readStoredSignIn(program.root(), signInBinding(settings));
  ASSERT_TRUE(rotated);
  EXPECT_NE(rotated->refreshToken, minted.refreshToken);

  oauth2().configure(client.id, {.accessLifetime = 290});
  restart();  // as a new start: the stored, rotated token is all there is
  ASSERT_TRUE(accessToken());
  ASSERT_TRUE(accessToken());
  EXPECT_EQ(refreshes(), 3) << "a token of 290 seconds is refreshed at every use";
  EXPECT_TRUE(lines.empty());
  expectNoTokenInTheClear();
}

TEST_F(OAuth2TokensTest, ARefusedRefreshSaysOnceToSignInAgainAndASignInMendsIt) {
  signIn();
  oauth2().revokeRefreshTokens(client.id);
  // The minted access token has most of its 60 seconds left, yet it isn't handed out: a refusal
  // ends the sign-in, unlike an endpoint that fails for the moment.
  EXPECT_FALSE(accessToken());
  EXPECT_FALSE(accessToken());
  EXPECT_EQ(refreshes(), 1) << "a refused token is not offered again";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("**", 0), 0u);
  EXPECT_NE(lines[0].find("sign in again"), std::string::npos) << lines[0];
  EXPECT_FALSE(cache->signedIn(settings));

  signIn();
  EXPECT_TRUE(cache->signedIn(settings));
  EXPECT_TRUE(accessToken());
  expectNoTokenInTheClear();
}

// A port of this machine where no one listens.
std::string closedPortUrl() {
  // The call fills in the port it took, and closing the socket at once leaves that number with no
  // listener.
  uint16_t closedPort = 0;
  ::close(testing::listenOnLoopback(closedPort));
  return "http://127.0.0.1:" + std::to_string(closedPort) + "/token";
}

TEST_F(OAuth2TokensTest, ASignInOfAnotherBindingOrNoneGivesNoToken) {
  signIn();
  struct Case {
    std::string Settings::*field;
    std::string value;
  } cases[] = {
      {&Settings::OAUTH2_CLIENT_ID, "another-client"},
      {&Settings::POP_ACCOUNT, "bob"},
      {&Settings::OAUTH2_PROVIDER, "microsoft"},
      {&Settings::OAUTH2_TOKEN_URL, closedPortUrl()},  // another provider: never handed the refresh token
  };
  for (const Case& c : cases) {
    Settings other = settings;
    other.*c.field = c.value;
    restart();  // a fresh start: two cases may say the same line
    lines.clear();
    EXPECT_FALSE(cache->accessToken(other, TokenUse::pop3)) << c.value;
    EXPECT_FALSE(cache->accessToken(other, TokenUse::smtp)) << c.value;
    EXPECT_FALSE(cache->signedIn(other)) << c.value;
    ASSERT_EQ(lines.size(), 1u) << c.value << ": said once";
    EXPECT_NE(lines[0].find("no sign-in is stored"), std::string::npos) << lines[0];
  }
  EXPECT_EQ(refreshes(), 0);

  program.write("oauth2-sign-in.dat", "dp1:damaged\n");
  EXPECT_FALSE(cache->signedIn(settings));
  QDir(QString::fromStdString(program.root())).remove("oauth2-sign-in.dat");
  EXPECT_FALSE(accessToken());
  EXPECT_EQ(refreshes(), 0);
}

TEST_F(OAuth2TokensTest, AnEndpointThatFailsForNowKeepsTheSignInAndIsTriedAgain) {
  signIn(0);  // nothing held still serves
  const std::string before = storedFile();
  // The fault answers two requests, matching the two failing calls below; the third call reaches
  // the real endpoint and succeeds.
  oauth2().injectFault(client.id, "/token", 503, R"({"error":"temporarily_unavailable"})", 2);
  EXPECT_FALSE(accessToken());
  EXPECT_FALSE(accessToken());
  ASSERT_EQ(lines.size(), 2u) << "tried and said each time";
  EXPECT_EQ(lines[0].rfind("**", 0), 0u);
  // A passing failure must not tell the user to sign in again, as the stored refresh token is
  // still good.
  EXPECT_EQ(lines[0].find("sign in"), std::string::npos) << lines[0];
  EXPECT_EQ(storedFile(), before);
  EXPECT_TRUE(cache->signedIn(settings));
  EXPECT_TRUE(accessToken());
}

TEST_F(OAuth2TokensTest, WhileTheEndpointFailsForNowTheHeldTokenServesUntilItEnds) {
  const OAuth2Tokens minted = signIn(60);
  oauth2().injectFault(client.id, "/token", 503, R"({"error":"temporarily_unavailable"})", 1);
  // The token held has up to 60 seconds left, so it bridges the failure while the log still
  // mentions it.
  EXPECT_EQ(accessToken(), minted.accessToken);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("the one held serves"), std::string::npos) << lines[0];
  EXPECT_NE(accessToken(), minted.accessToken) << "the next log-on refreshes";
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(OAuth2TokensTest, ARotatedTokenThatCannotBeSavedKeepsTheOldFileAndThisRunSignedIn) {
  oauth2().configure(client.id, {.accessLifetime = 120});  // every use refreshes and rotates
  signIn();
  const std::string before = storedFile();
  {
    // The limit makes writing the file fail until the block ends. The sign-in was stored before
    // it, so there is an old file to keep.
    testing::FileSizeLimit limit(16);
    ASSERT_TRUE(accessToken());
    ASSERT_TRUE(accessToken()) << "the unsaved token is used, since the provider ended the stored one";
  }
  EXPECT_EQ(storedFile(), before);
  // Hidden files are listed too, so a leftover temporary file from a failed save would show.
  EXPECT_EQ(QDir(QString::fromStdString(program.root())).entryList(QDir::Files | QDir::Hidden),
            QStringList{"oauth2-sign-in.dat"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("cannot be saved"), std::string::npos) << lines[0];

  // The first use after the limit is lifted rotates again and can save. Two refreshes under the
  // limit, this one and one after the restart make the 4 below.
  ASSERT_TRUE(accessToken());
  EXPECT_NE(storedFile(), before);
  restart();
  EXPECT_TRUE(accessToken()) << "the next start finds the newest token";
  EXPECT_EQ(refreshes(), 4);
  expectNoTokenInTheClear();
}

// Settings whose log-ons send tokens to these servers (SMTP only with an SMTP user).
Settings withServers(Settings settings, const std::string& pop, const std::string& smtp,
                     const std::string& smtpUser = "alice") {
  settings.POP_SERVER = pop;
  settings.SMTP_SERVER = smtp;
  settings.SMTP_USER = smtpUser;
  return settings;
}

// A sign-in's tokens go to the POP3 and SMTP servers it was made with and to no other, nor is its refresh token
// used for another; a new start keeps to them, and a fresh sign-in binds to the servers of its own time.
TEST_F(OAuth2TokensTest, TokensGoOnlyToTheServersTheSignInWasMadeWith) {
  oauth2().configure(client.id, {.accessLifetime = 120});  // every use that gets a token refreshes
  settings = withServers(settings, "pop.a.test", "smtp.a.test:587");
  signIn();
  struct Case {
    const char* what;
    std::string Settings::*server;
    std::string value;
    TokenUse use;
    bool served;
  } cases[] = {
      {"the same POP3 server", &Settings::POP_SERVER, "pop.a.test", TokenUse::pop3, true},
      {"its default port, other letter case", &Settings::POP_SERVER, "POP.A.test:110", TokenUse::pop3, true},
      {"another port", &Settings::POP_SERVER, "pop.a.test:995", TokenUse::pop3, false},
      {"another host", &Settings::POP_SERVER, "pop.b.test", TokenUse::pop3, false},
      {"SMTP beside a moved POP3 server", &Settings::POP_SERVER, "pop.b.test", TokenUse::smtp, true},
      {"another SMTP server", &Settings::SMTP_SERVER, "smtp.b.test:587", TokenUse::smtp, false},
      {"SMTP on its default port", &Settings::SMTP_SERVER, "smtp.a.test", TokenUse::smtp, false},
      {"POP3 beside a moved SMTP server", &Settings::SMTP_SERVER, "smtp.b.test", TokenUse::pop3, true},
  };
  for (int start = 0; start < 2; ++start) {
    for (const Case& c : cases) {
      Settings used = settings;
      used.*c.server = c.value;
      lines.clear();
      const int before = refreshes();
      EXPECT_EQ(cache->accessToken(used, c.use).has_value(), c.served) << c.what;
      EXPECT_EQ(refreshes() - before, c.served ? 1 : 0) << c.what;
      if (c.served) continue;
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_NE(lines[0].find("no access token goes to " + c.value + "; sign in again"), std::string::npos)
          << lines[0];
      EXPECT_FALSE(cache->signedIn(used)) << c.what;
    }
    restart();
  }
  EXPECT_TRUE(cache->signedIn(settings));

  const Settings moved = withServers(settings, "pop.b.test", "smtp.a.test:587");
  settings = moved;
  signIn();
  EXPECT_TRUE(cache->accessToken(moved, TokenUse::pop3));
  EXPECT_FALSE(cache->accessToken(withServers(settings, "pop.a.test", "smtp.a.test:587"), TokenUse::pop3));
  expectNoTokenInTheClear();
}

// A sign-in stored before sign-ins were bound to servers is still read, and is bound to the servers of its first
// use, for good.
TEST_F(OAuth2TokensTest, ASignInStoredWithoutServersIsBoundToThoseOfItsFirstUse) {
  settings = withServers(settings, "pop.a.test", "smtp.a.test");
  const OAuth2Tokens minted = oauth2().mint("alice", client.id, 60);
  std::string problem;
  ASSERT_TRUE(writeStoredSignIn(program.root(), signInBinding(settings), {minted.refreshToken, std::nullopt}, problem));
  const Settings moved = withServers(settings, "pop.b.test", "smtp.a.test");
  EXPECT_TRUE(cache->signedIn(moved)) << "not bound yet";

  ASSERT_TRUE(accessToken());
  const auto stored = readStoredSignIn(program.root(), signInBinding(settings));
  ASSERT_TRUE(stored && stored->servers);
  EXPECT_EQ(stored->servers->pop3, "pop.a.test");
  EXPECT_EQ(stored->servers->smtp, "smtp.a.test");
  restart();
  EXPECT_FALSE(cache->accessToken(moved, TokenUse::pop3));
  EXPECT_EQ(refreshes(), 1) << "the refused use does not refresh";
  EXPECT_TRUE(cache->accessToken(settings, TokenUse::smtp));
}

// Servers that cannot be saved when a sign-in is bound to them still hold for this run, and are saved at a later
// use.
TEST_F(OAuth2TokensTest, ServersThatCannotBeSavedHoldForThisRunAndAreSavedLater) {
  settings = withServers(settings, "pop.a.test", "smtp.a.test");
  const OAuth2Tokens minted = oauth2().mint("alice", client.id, 60);
  std::string problem;
  ASSERT_TRUE(writeStoredSignIn(program.root(), signInBinding(settings), {minted.refreshToken, std::nullopt}, problem));
  const std::string before = storedFile();
  const Settings moved = withServers(settings, "pop.b.test", "smtp.a.test");
  {
    testing::FileSizeLimit limit(16);
    ASSERT_TRUE(accessToken());
    EXPECT_FALSE(cache->accessToken(moved, TokenUse::pop3));
  }
  EXPECT_EQ(storedFile(), before);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("the servers the sign-in is bound to cannot be saved"), std::string::npos) << lines[0];
  ASSERT_TRUE(accessToken());
  restart();
  EXPECT_FALSE(cache->accessToken(moved, TokenUse::pop3));
  EXPECT_TRUE(accessToken());
}

// A change of settings that moves a log-on's server away from the sign-in's is told once, at the change; a sign-in
// stored without servers keeps to those it served until then.
TEST_F(OAuth2TokensTest, AServerMovedAwayFromTheSignInIsToldAtTheChange) {
  const Settings a = withServers(settings, "pop.a.test", "smtp.a.test");
  const Settings aWithoutSmtpUser = withServers(settings, "pop.a.test", "smtp.a.test", "");
  struct Case {
    const char* what;
    Settings signedInWith, before, after;
    bool pop3, smtp;
  } cases[] = {
      {"POP3 moved", a, a, withServers(settings, "pop.b.test", "smtp.a.test"), true, false},
      {"POP3 spelt otherwise", a, a, withServers(settings, "POP.A.TEST:110", "smtp.a.test"), false, false},
      {"SMTP moved", a, a, withServers(settings, "pop.a.test", "smtp.b.test"), false, true},
      {"both moved", a, a, withServers(settings, "pop.b.test", "smtp.b.test"), true, true},
      {"SMTP moved, with no SMTP log-on", aWithoutSmtpUser, aWithoutSmtpUser,
       withServers(settings, "pop.a.test", "smtp.b.test", ""), false, false},
      {"an SMTP log-on begun on another server", aWithoutSmtpUser, aWithoutSmtpUser,
       withServers(settings, "pop.a.test", "smtp.b.test"), false, true},
      {"an SMTP server set after the sign-in", withServers(settings, "pop.a.test", ""),
       withServers(settings, "pop.a.test", ""), a, false, true},
      {"moved before already", a, withServers(settings, "pop.b.test", "smtp.a.test"),
       withServers(settings, "pop.c.test", "smtp.a.test"), false, false},
      {"moved back", a, withServers(settings, "pop.b.test", "smtp.a.test"), a, false, false},
  };
  for (const Case& c : cases) {
    settings = c.signedInWith;
    signIn();
    const SignInServerMoves moves = cache->keepToServers(c.before, c.after);
    EXPECT_EQ(moves.pop3, c.pop3) << c.what;
    EXPECT_EQ(moves.smtp, c.smtp) << c.what;
  }

  settings = a;
  signIn();
  Settings noProvider = withServers(settings, "pop.b.test", "smtp.a.test");
  noProvider.OAUTH2_PROVIDER = "none";
  Settings otherAccount = withServers(settings, "pop.b.test", "smtp.a.test");
  otherAccount.POP_ACCOUNT = "bob";
  for (const Settings& after : {noProvider, otherAccount}) {
    const SignInServerMoves moves = cache->keepToServers(a, after);
    EXPECT_FALSE(moves.pop3 || moves.smtp) << after.POP_ACCOUNT << " " << after.OAUTH2_PROVIDER;
  }

  const OAuth2Tokens minted = oauth2().mint("alice", client.id, 60);
  std::string problem;
  ASSERT_TRUE(writeStoredSignIn(program.root(), signInBinding(a), {minted.refreshToken, std::nullopt}, problem));
  const Settings popMoved = withServers(settings, "pop.b.test", "smtp.a.test");
  EXPECT_TRUE(cache->keepToServers(a, popMoved).pop3);
  restart();
  EXPECT_FALSE(cache->accessToken(popMoved, TokenUse::pop3));
  EXPECT_TRUE(cache->accessToken(a, TokenUse::pop3));
}

// A log-on on the mail worker refreshing at a slow endpoint holds no lock meanwhile: the sign-in state the settings
// page asks for on the event-loop thread comes at once.
TEST_F(OAuth2TokensTest, TheSignInStateIsAnsweredWhileARefreshWaitsOnTheEndpoint) {
  testing::StallingServer stalling;
  settings.OAUTH2_TOKEN_URL = "http://" + stalling.address() + "/token";
  signIn();
  auto logOn = std::async(std::launch::async, [this] { return cache->accessToken(settings, TokenUse::pop3); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the refresh waits for its answer now
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(cache->signedIn(settings));
  EXPECT_LT(clock.elapsed(), 1000);
  stalling.letGo();
  EXPECT_TRUE(logOn.get()) << "without an answer from the endpoint the held token serves until it ends";
}

}  // namespace
}  // namespace grelvane
