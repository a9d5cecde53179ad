/*
 * Picks a request's route by scanning the whole table with reaches; the result points into the
 * caller's vector and is good only as long as that vector is unchanged.
 */
#include "web/routes.h"

#include <cstring>

#include "base/ascii_text.h"

namespace grelvane {
namespace {

bool reaches(const Route& route, const WebRequest& request) {
  const bool methodTaken = route.method == Method::Any || route.method == request.method;
  // Only Loopback is checked here: a Session route is reached without an id too.
  const bool peerTaken = route.access != Access::Loopback || request.fromLoopback;
  return methodTaken && peerTaken && ascii::startsWithIgnoringCase(request.path, route.name);
}

}  // namespace

const Route* routeFor(const std::vector<Route>& routes, const WebRequest& request) {
  const Route* found = nullptr;
  for (const Route& route : routes)
    if (reaches(route, request) && (!found || std::strlen(route.name) > std::strlen(found->name))) found = &route;
  return found;
}

}  // namespace grelvane
