#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/logon_fault.h"

namespace grelvane {

// What an action of the web interface did, for the banner of the page it returns to: one sentence each, in the
// order they happened.
struct ActionReport {
  std::vector<std::string> done, skipped, failed;

  // The sentences, what was done first, then what was skipped, then what failed, one a line (CR LF between them).
  // The banner travels in an address, so past kMostLinesEach sentences of one kind a line says how many more the
  // log holds.
  std::string text() const;

  static constexpr std::size_t kMostLinesEach = 8;
};

// How a banner names a message: "'Your invoice' from Ann <ann@example.org>" (its decoded Subject and From texts,
// "<no name>" without a From).
std::string messageNamed(const std::string& subject, const std::string& from);

// Why a log-on to the `protocol` server failed, as a banner says it: `failed` ("cannot log onto the POP3 server")
// with the server's answer that refused it, or what stopped it on this side where the server refused nothing; a
// sentence with its full stop.
std::string logonFailure(const std::string& protocol, const std::string& failed, const LogonFault& fault);

}  // namespace grelvane
