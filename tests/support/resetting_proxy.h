#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_socket.h"

namespace grelvane::testing {

// A TCP proxy on loopback that relays every byte as it comes and, when told, resets every connection it relays:
// a network that drops a live connection. Runs on a thread of its own.
class ResettingProxy {
 public:
  explicit ResettingProxy(uint16_t targetPort) : targetPort_(targetPort) {
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~ResettingProxy() {
    stop_ = true;
    thread_.join();
    for (const auto& [client, server] : pairs_) ::close(client), ::close(server);
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

  // Resets the connections relayed now, on both sides; returns once that is done.
  void cutAll() {
    const int asked = ++cutsAsked_;
    while (cutsDone_ < asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The connections taken so far.
  int accepted() const { return accepted_; }

 private:
  static void reset(int fd) {
    const linger abort{1, 0};  // close with a RST, not an orderly FIN
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
  }

  // Moves what `from` has to `to`; false when `from` ended or `to` cannot take it.
  bool relay(int from, int to) {
    char buffer[65536];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t m = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  void run() {
    while (!stop_) {
      if (cutsDone_ < cutsAsked_) {
        for (const auto& [client, server] : pairs_) reset(client), reset(server);
        pairs_.clear();
        ++cutsDone_;
      }
      std::vector<pollfd> pollers{{listener_, POLLIN, 0}};
      for (const auto& [client, server] : pairs_) {
        pollers.push_back({client, POLLIN, 0});
        pollers.push_back({server, POLLIN, 0});
      }
      if (::poll(pollers.data(), pollers.size(), 20) <= 0) continue;
      std::vector<std::pair<int, int>> kept;
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const auto [client, server] = pairs_[i];
        const bool open = (!(pollers[1 + 2 * i].revents) || relay(client, server)) &&
                          (!(pollers[2 + 2 * i].revents) || relay(server, client));
        if (open) kept.emplace_back(client, server);
        else ::close(client), ::close(server);
      }
      pairs_ = std::move(kept);
      if (pollers[0].revents & POLLIN) accept();
    }
  }

  void accept() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = connectToLoopback(targetPort_);
    if (server < 0) ::close(client);
    else pairs_.emplace_back(client, server), ++accepted_;
  }

  uint16_t targetPort_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<std::pair<int, int>> pairs_;  // client, server; the proxy thread's own
  std::atomic<bool> stop_{false};
  std::atomic<int> cutsAsked_{0}, cutsDone_{0}, accepted_{0};
  std::thread thread_;
};

}  // namespace grelvane::testing
