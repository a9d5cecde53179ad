#pragma once

#include <string>

namespace grelvane {

// One GET of the address (the machine's proxy settings apply), never from a cache, ending after `timeoutMs` at the
// latest. The body when the server answered 200, else empty; an empty address fails at once.
std::string urlFetch(const std::string& address, int timeoutMs);

// The body of urlFetch written as the whole file at `path` (empty when the fetch failed).
void urlFetchToFile(const std::string& address, const std::string& path, int timeoutMs);

}  // namespace grelvane
