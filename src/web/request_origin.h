#pragma once

#include <cstdint>
#include <string>

#include "web/http_answer.h"

namespace grelvane {

// Whether the request says it was sent from another site's page: Sec-Fetch-Site "cross-site" or "same-site", or an
// Origin or Referer whose host and port are not an allowed Host (allowed_hosts.h). A request that says nothing of
// where it comes from (a script, curl), or an Origin of "null", does not.
bool fromAnotherSite(const std::string& requestText, const std::string& extraHosts, int32_t boundPort);

// The 403 answer to such a request on a route that changes something.
HttpAnswer crossSiteRefusal();

}  // namespace grelvane
