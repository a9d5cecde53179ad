#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/web_interface.h"
#include "pages/message_view.h"
#include "support/gate_answer.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// The program's own routes over a temporary program folder, with a session.
class Routes {
 public:
  Routes() : web(program.state()) {
    program.state().web.begin();
    session = program.state().web.sessionId;
  }

  HttpAnswer post(const std::string& route, const std::string& body) {
    const std::string path = "/" + route + "?s=" + session;
    return *testing::gateAnswer(web.gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\n\r\n" + body, "127.0.0.1", true));
  }
  HttpAnswer get(const std::string& route) {
    const std::string path = "/" + route + (route.find('?') == std::string::npos ? "?s=" : "&s=") + session;
    return *testing::gateAnswer(web.gate, webRequestMake(path, "GET " + path + " HTTP/1.1\r\n\r\n", "127.0.0.1", true));
  }

  TempProgramFolder program;
  WebInterface web;
  std::string session;
};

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
  routes.program.write("spam/a%b.txt", "From: <b>@x.example\r\nSubject: s\r\n\r\n<script>x()</script>\r\n");
  routes.program.write("secret.txt", "Subject: s\r\n\r\nsecret\r\n");
  routes.program.write("data/friendlist.txt", "x.example\r\n");
  routes.program.write("data/subjectlist.txt", "");
  routes.program.write("data/enemylist.txt", "<b>\r\n");
  const HttpAnswer view = routes.get("displayspam.cgi?fn=a%25b.txt");
  // Above the message, the verdict by the program's lists, escaped.
  EXPECT_EQ(view.body, verdictLine("Spam: EnemyList \"<b>\"") + "&lt;script&gt;x()&lt;/script&gt;<br>\r\n");
  EXPECT_NE(view.body.find("Spam: EnemyList &quot;&lt;b&gt;&quot;</p>"), std::string::npos) << view.body;
  ASSERT_EQ(view.extraHeaders.size(), 1u);
  EXPECT_EQ(view.extraHeaders[0].first, "Content-Security-Policy");
  EXPECT_EQ(routes.get("displayspam.cgi?fn=..%2Fsecret.txt").body.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace grelvane
