#pragma once

#include <string>

namespace grelvane {

// One GET of the address (the machine's proxy settings apply), never from a cache, ending after `timeoutMs` at the
// latest. The body when the server answered 200, else empty; an empty address fails at once.
std::string urlFetch(const std::string& address, int timeoutMs);

// The body of urlFetch (empty when the fetch failed), which the file at `path` then holds. The file is rewritten
// only when it held other bytes: the login page is built for every visit, and mostly with the same message.
std::string urlFetchToFile(const std::string& address, const std::string& path, int timeoutMs);

}  // namespace grelvane
