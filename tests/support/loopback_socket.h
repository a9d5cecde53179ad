#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace grelvane::testing {

// Plain sockets on 127.0.0.1 for the test servers and proxies that run on threads of their own.

inline sockaddr_in loopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A listening socket on a free loopback port; `port` receives the port. Throws when none can be had.
inline int listenOnLoopback(uint16_t& port, int backlog = 16) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// A connected socket to the loopback port, or -1; from the address `from` (network order) of 127/8 when given.
inline int connectToLoopback(uint16_t port, in_addr_t from = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in source = loopbackAddress(0);
  source.sin_addr.s_addr = from;
  const sockaddr_in address = loopbackAddress(port);
  if (fd >= 0 && (from == 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0) &&
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace grelvane::testing
