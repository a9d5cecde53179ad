#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace grelvane {

// A server setting "host" or "host:port" ("[::1]:995" for an IPv6 address with a port).
struct ServerAddress {
  std::string host;
  uint16_t port = 0;
};
std::optional<ServerAddress> parseServerAddress(const std::string& setting, uint16_t defaultPort);

// Whether two server settings name the same server: the same host (letter case aside) and port, a missing port
// counting as `defaultPort`. Settings that name no server are the same only when they are spelt the same.
bool sameServer(const std::string& a, const std::string& b, uint16_t defaultPort);

}  // namespace grelvane
