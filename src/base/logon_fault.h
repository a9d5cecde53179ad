#pragma once

#include <string>

namespace grelvane {

// Why a log-on to a mail server failed, as the user is told: the server's answer that refused it, and what kept it
// from going ahead on this side (no TLS, an untrusted certificate, no token). Both empty when the server could not
// be reached or did not answer.
struct LogonFault {
  std::string refusal;
  std::string problem;
};

}  // namespace grelvane
