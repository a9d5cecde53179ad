#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/loopback_socket.h"
#include "support/temp_program.h"
#include "web/login_page.h"
#include "web/page_frame.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

TEST(PageFrame, FillsTopThenDescriptionOwnMarkersVersionAndSessionInThatOrder) {
  TempProgramFolder program(TempProgramFolder::Templates::None);
  program.write("data/top.inc", "<nav href='x?s=<!--SSSESSION-->'><!--ssVersion--></nav>");
  program.write("data/page.htm",
                "<HTML><HeAd><TITLE>Inbox</Title></HEAD><!--sstop--><h1><!--SSPAGEDESC--></h1>"
                "<!--first--><!--second--><!--SSTOP-->");
  const FrameContext context{program.path("data"), std::string(64, 'S'), 27, false};
  // The first group comes before the version and session steps, the second after them.
  const std::string page = pageFrameBuild(
      context, "page.htm", "Inbox <!--SSSESSION-->",
      [](std::string& p) { markerReplace(p, "<!--FIRST-->", "[<!--SSVERSION-->]"); },
      [](std::string& p) { markerReplace(p, "<!--second-->", "[<!--SSSESSION-->]"); });
  const std::string nav = "<nav href='x?s=" + std::string(64, 'S') + "'>1.0.0</nav>";
  EXPECT_EQ(page, "<HTML><head>\r\n<meta http-equiv='refresh' content='1620'>\r\n<TITLE>Inbox (27m)</title></HEAD>" +
                      nav + "<h1>Inbox " + std::string(64, 'S') + "</h1>[1.0.0][<!--SSSESSION-->]" + nav);
}

TEST(PageFrame, RefreshAndTitleFollowTheRemainingMinutes) {
  struct Case {
    int minutes;
    bool loginPageBusy;
    std::string page;
  } cases[] = {
      {0, false, "<head>\r\n<meta http-equiv='refresh' content='0'>\r\n<title>T (0m)</title>"},
      {30, true, "<head>\r\n<meta http-equiv='refresh' content='1800'>\r\n<title>T</title>"},
  };
  TempProgramFolder program(TempProgramFolder::Templates::None);
  program.write("data/t.htm", "<head><title>T</title>");
  for (const Case& c : cases)
    EXPECT_EQ(pageFrameBuild(FrameContext{program.path("data"), "", c.minutes, c.loginPageBusy}, "t.htm", ""), c.page);
  EXPECT_EQ(pageFrameBuild(FrameContext{program.path("data"), "", 5, false}, "missing.htm", "x"), "");
}

TEST(PageFrame, TheErrorPageHoldsTheMessageUnescaped) {
  EXPECT_EQ(errorPageBuild("Cannot <b>log on</b>"),
            "<html><body><h2>Cannot <b>log on</b></h2>\r\n<a href='Javascript:history.back();'>Go Back</a>\r\n"
            "</body></html>");
}

// Stands in for the maker's server on loopback: answers every GET with `reply`, or, when silent, never answers.
class MessageServer {
 public:
  MessageServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
    listener_ = testing::listenOnLoopback(port);
    thread_ = std::thread([this] { serve(); });
  }
  ~MessageServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(testing::connectToLoopback(port));
    thread_.join();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  uint16_t port = 0;
  std::atomic<int> requests = 0;

 private:
  void serve() {
    while (!stop_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0 || stop_) {
        if (client >= 0) ::close(client);
        return;
      }
      char request[4096];
      const ssize_t got = ::recv(client, request, sizeof request, 0);
      ++requests;
      if (got > 0 && std::string(request, static_cast<std::size_t>(got)).starts_with("GET /grelvane/message.txt ") &&
          !silent_) {
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(reply_.size()) +
                                   "\r\n\r\n" + reply_;
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      if (silent_) ::recv(client, request, sizeof request, 0);  // until the client gives up
      ::close(client);
    }
  }
  std::string reply_;
  bool silent_;
  int listener_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class LoginPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fetch goes to the stand-in on loopback, never through a proxy of this machine.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    program.write("data/login.htm",
                  "<html><head><title>Login</title></head><body><table><!--SSINFO--><form action='login.cgi'>"
                  "<input name='POP_ACCOUNT'></form></table><!--ssversion--></body></html>");
    program.write("message.txt", "the message of last time");
  }
  std::string build(const std::string& server, const std::string& notice = "") {
    return loginPageBuild(LoginPageSource{program.path("data"), program.path("message.txt"), server, 500}, session,
                          notice);
  }

  TempProgramFolder program{TempProgramFolder::Templates::None};
  WebSession session;
};

std::string messageRows(const std::string& message) {
  return "<form action='login.cgi'>\r\n<tr><td colspan='2'>\r\n<p>" + message +
         "</p>\r\n</td></tr>\r\n<tr><td colspan='2'>&nbsp;</td></tr>\r\n<input";
}

TEST_F(LoginPage, TheMakersMessageIsShownUnlessItIsAPageOrMissing) {
  struct Case {
    std::string reply;
    bool silent;
    std::string shown;  // the message row's text; "-" for no row
  } cases[] = {
      {"New version <b>1.1</b> out.", false, "New version <b>1.1</b> out."},
      {"<HTML><body>Not found</body></html>", false, "-"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    MessageServer server(c.reply, c.silent);
    const std::string page = build(server.address());
    EXPECT_EQ(server.requests, 1);
    if (c.shown == "-") {
      EXPECT_NE(page.find("<form action='login.cgi'><input"), std::string::npos) << c.reply;
      EXPECT_EQ(program.read("message.txt"), c.reply);
    } else {
      EXPECT_NE(page.find(messageRows(c.shown)), std::string::npos) << page;
      EXPECT_EQ(program.read("message.txt"), c.shown);
    }
    EXPECT_NE(page.find("<title>Login</title>"), std::string::npos) << "no minutes in the login page's title";
    EXPECT_NE(page.find("</table>1.0.0</body>"), std::string::npos);
    EXPECT_NE(page.find("<!--SSINFO-->"), std::string::npos);
  }
}

TEST_F(LoginPage, NoServerOrNoSettingGivesAnEmptyMessageRow) {
  uint16_t closedPort = 0;
  ::close(testing::listenOnLoopback(closedPort));
  for (const std::string& server : {"127.0.0.1:" + std::to_string(closedPort), std::string()}) {
    program.write("message.txt", "old");
    EXPECT_NE(build(server).find(messageRows("")), std::string::npos) << server;
    EXPECT_EQ(program.read("message.txt"), "");
  }
  std::filesystem::remove(program.path("message.txt"));
  build("");
  EXPECT_TRUE(program.exists("message.txt")) << "an empty message is kept as an empty file";
}

TEST_F(LoginPage, TheNoticeGoesInPlaceOfTheInfoMarker) {
  const std::string page = build("", "Your session has ended.");
  EXPECT_NE(page.find("<table><tr><td colspan='2'><p><b><i>\r\nYour session has ended.\r\n</i></b></p></td></tr>\r\n"
                      "<form"),
            std::string::npos)
      << page;
}

TEST_F(LoginPage, ATemplateWithoutAFormGivesAnEmptyPage) {
  program.write("data/login.htm", "<html><body>no form here</body></html>");
  EXPECT_EQ(build(""), "");
}

}  // namespace
}  // namespace grelvane
