#pragma once

#include <functional>
#include <vector>

#include "web/http_answer.h"
#include "web/web_request.h"

namespace grelvane {

// Who reaches a route: anyone; anyone from this machine (from elsewhere the name counts as not matched); or a
// request whose path carries the session's id.
enum class Access { Public, Loopback, Session };

// A route declares the name its path begins with (letter case ignored), what it needs, and its action, which hands
// the answer to the reply, at once or when its work has ended.
struct Route {
  const char* name;
  Access access;
  Method method;
  std::function<void(const WebRequest&, Reply)> action;
};

// The route the request reaches: of those its peer and method may reach, the one with the longest name that the
// path begins with, so that no order of the declarations matters; none when no route fits.
const Route* routeFor(const std::vector<Route>& routes, const WebRequest& request);

}  // namespace grelvane
