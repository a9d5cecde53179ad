#pragma once

#include <cstdint>
#include <string>

#include "web/http_answer.h"

namespace grelvane {

// Whether a request's Host (or an Origin's or Referer's host and port) names this machine: localhost, a loopback
// address, the machine's host name with and without its domain, one of its interface addresses, or a name of the
// setting HTTP_HOSTS (comma-separated); each without a port or with the one bound. A page that makes its own name
// point at this machine is not among them.
bool hostAllowed(const std::string& host, const std::string& extraHosts, int32_t boundPort);

// The 421 answer to a request whose Host is not among them.
HttpAnswer misdirectedAnswer();

}  // namespace grelvane
