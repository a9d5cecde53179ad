#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string_view>
#include <thread>

#include "support/loopback_socket.h"

namespace grelvane::testing {

// A loopback relay to a server port that cuts each connection once the server has sent `cutAfter` bytes through
// it: the line drops in the middle of a session, as a failing network would drop it. It runs on a thread of its
// own, since the mail client's calls block the test's thread.
//
// With `hideTlsOffer`, the POP3 STLS capability reaches the client as XTLS: a real grelvane trusts only the
// system's certificate store, which the rig's test certificate is not in, so it logs on in plain text instead, as
// ALLOW_PLAIN_TEXT lets it.
class CuttingProxy {
 public:
  CuttingProxy(int serverPort, std::size_t cutAfter, bool hideTlsOffer = false)
      : serverPort_(serverPort), cutAfter_(cutAfter), hideTlsOffer_(hideTlsOffer) {
    listener_ = listenOnLoopback(port_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int port() const { return port_; }
  int cuts() const { return cuts_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int server = connectToLoopback(static_cast<uint16_t>(serverPort_));
      if (server >= 0) {
        relay(client, server);
        ::close(server);
      }
      ::close(client);
    }
  }

  void relay(int client, int server) {
    std::size_t fromServer = 0;
    char buffer[16384];
    while (!stop_) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(ends, 2, 50) <= 0) continue;
      for (int k = 0; k < 2; ++k) {
        if (!(ends[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const bool serverSide = k == 1;
        const ssize_t got = ::read(ends[k].fd, buffer, sizeof buffer);
        if (got <= 0) return;
        std::size_t passing = static_cast<std::size_t>(got);
        if (serverSide && hideTlsOffer_) hideTls(buffer, passing);
        if (serverSide && fromServer + passing >= cutAfter_) passing = cutAfter_ - fromServer;
        if (::write(serverSide ? client : server, buffer, passing) != static_cast<ssize_t>(passing)) return;
        if (serverSide) fromServer += passing;
        if (serverSide && fromServer >= cutAfter_) {
          ++cuts_;
          return;
        }
      }
    }
  }

  static void hideTls(char* bytes, std::size_t size) {
    const std::string_view offer = "\nSTLS\r";
    const std::string_view text(bytes, size);
    for (std::size_t at = text.find(offer); at != std::string_view::npos; at = text.find(offer, at + 1))
      bytes[at + 1] = 'X';
  }

  int serverPort_;
  std::size_t cutAfter_;
  bool hideTlsOffer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> cuts_{0};
  std::thread thread_;
};

}  // namespace grelvane::testing
