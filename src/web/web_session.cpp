/*
 * Creates, checks and times out the one web session, and compares log-in details with the stored
 * ones. A session exists exactly while sessionId is not empty: begin fills it, end empties it and
 * validFor refuses each path in between. poll compares the minutes counted elsewhere with the
 * limit.
 */
#include "web/web_session.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "base/ascii_text.h"
#include "web/text_helpers.h"

namespace grelvane {

bool WebSession::validFor(const std::string& path) const {
  // With an empty id the field to look for would be a bare "s=", which a path could hold without
  // any session.
  if (sessionId.empty()) return false;
  const std::string field = "s=" + sessionId;
  // Goes from separator to separator and compares whole fields, so "?ms=ID" or an id with more
  // letters after it does not match.
  for (std::size_t start = path.find('?'); start != std::string::npos; start = path.find('&', start)) {
    ++start;
    const std::size_t end = std::min(path.find('&', start), path.size());
    if (path.compare(start, end - start, field) == 0) return true;
  }
  return false;
}

void WebSession::begin() {
  sessionId = sessionIdMake();
  sessionMinutes = 0;
}

// With a limit of 10, a count of 9 changes nothing and 10 ends the session. Without a session just
// the count restarts.
void WebSession::poll(int16_t sessionMin) {
  if (sessionMinutes < sessionMin) return;
  sessionMinutes = 0;
  end();
}

std::string sessionIdMake() {
  // sodium_init gives 1 when the library is already set up, so a negative result alone is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("no secure random source");
  std::string id(64, 'A');
  for (char& letter : id) letter = static_cast<char>('A' + randombytes_uniform(26));
  return id;
}

bool loginAccepted(const std::string& account, const std::string& password, const std::string& storedAccount,
                   const std::string& storedPassword) {
  if (storedAccount.empty() || storedPassword.empty()) return false;
  // The length of the stored password is no secret worth a second code path; its bytes are compared in full.
  const bool passwordMatches = password.size() == storedPassword.size() &&
                               sodium_memcmp(password.data(), storedPassword.data(), password.size()) == 0;
  // A single "&" has no short cut: the account is compared whether or not the password matched.
  return ascii::equalsIgnoringCase(account, storedAccount) & passwordMatches;
}

std::string sessionEndedNotice(int16_t sessionMin) {
  return "Your session has ended. Please login again. Your sessions last " + std::to_string(sessionMin) +
         " minutes.";
}

}  // namespace grelvane
