/*
 * Checks which declared route a request reaches, by running one table of request lines against
 * routes that differ in access, method and name. A row becomes a WebRequest and goes through
 * routeFor twice, with the routes as declared and then reversed, so a choice that hangs on
 * declaration order fails one of the passes.
 */
#include "web/routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace grelvane {
namespace {

Route declared(const char* name, Access access, Method method) { return Route{name, access, method, {}}; }

TEST(RouteFor, TheLongestNameThePathBeginsWithAmongThoseThePeerAndMethodReach) {
  // CONFIG.HTM is a prefix of CONFIG.HTM.CGI, so a POST to the longer path fits both and only
  // length decides.
  std::vector<Route> routes = {
      declared("CONFIG.HTM", Access::Session, Method::Any),
      declared("CONFIG.HTM.CGI", Access::Session, Method::Post),
      declared("UNLOADME", Access::Loopback, Method::Any),
      declared("icon.ico", Access::Public, Method::Get),
  };
  struct Case {
    std::string request;
    bool fromLoopback;
    const char* route;  // nullptr: none
  } cases[] = {
      {"GET /Config.htm?s=1 HTTP/1.1", true, "CONFIG.HTM"},
      {"POST /config.htm.cgi HTTP/1.1", true, "CONFIG.HTM.CGI"},
      {"GET /config.htm.cgi HTTP/1.1", true, "CONFIG.HTM"},  // the longer one takes POST only
      {"GET /unloadme HTTP/1.1", true, "UNLOADME"},
      {"GET /unloadme HTTP/1.1", false, nullptr},
      {"GET /ICON.ICO HTTP/1.1", false, "icon.ico"},
      {"POST /icon.ico HTTP/1.1", false, nullptr},
      {"GET /confi HTTP/1.1", true, nullptr},
      {"GET / HTTP/1.1", true, nullptr},
  };
  for (const bool reversed : {false, true}) {
    if (reversed) std::reverse(routes.begin(), routes.end());
    for (const Case& c : cases) {
      // Runs from the first slash to the last space: "GET /unloadme HTTP/1.1" gives "/unloadme",
      // slash included.
      const std::string path = c.request.substr(c.request.find('/'), c.request.rfind(' ') - c.request.find('/'));
      const WebRequest request = webRequestMake(path, c.request + "\r\n\r\n", "", c.fromLoopback);
      const Route* route = routeFor(routes, request);
      EXPECT_EQ(route ? std::string(route->name) : "none", c.route ? c.route : "none")
          << c.request << (c.fromLoopback ? " from loopback" : "") << (reversed ? ", declared in reverse" : "");
    }
  }
}

}  // namespace
}  // namespace grelvane
