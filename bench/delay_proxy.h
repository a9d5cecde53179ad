/*
 * Accepts TCP connections on a loopback port and relays each one to a target port, holding
 * received bytes for a fixed delay before passing them on. One thread accepts; each accepted
 * connection gets its own thread, which runs both directions in a single poll loop. Bytes read
 * from one socket enter that direction's queue with a due time and leave in order once it has
 * passed. The threads share a stop flag, which the destructor sets before it joins them.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace grelvane::bench {

// A TCP proxy on loopback that holds every byte back for a fixed time in each direction: a distant server.
class DelayProxy {
  using Clock = std::chrono::steady_clock;

 public:
  DelayProxy(uint16_t targetPort, std::chrono::milliseconds delay) : targetPort_(targetPort), delay_(delay) {
    listener_ = grelvane::testing::listenOnLoopback(port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  // The acceptor is joined first because it alone appends to relays_; only then can the vector be
  // walked. The listener is closed last, when no thread polls it.
  ~DelayProxy() {
    stop_ = true;
    acceptor_.join();
    for (auto& relay : relays_) relay.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  // The delay is constant and the clock steady, so chunks queue in due order and only the front
  // one needs checking.
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
  };
  struct Direction {
    int from, to;
    std::deque<Chunk> queue;
    bool ended = false;  // `from` closed; `to` gets the close once the queue is out
    bool closed = false;
  };

  void acceptLoop() {
    while (!stop_) {
      pollfd poller{listener_, POLLIN, 0};
      // The 100 ms limit lets the thread notice stop_ when nobody connects.
      if (::poll(&poller, 1, 100) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      const int server = grelvane::testing::connectToLoopback(targetPort_);
      if (server < 0) {
        ::close(client);
        continue;
      }
      relays_.emplace_back([this, client, server] { relay(client, server); });
    }
  }

  void receive(Direction& direction) {
    char buffer[65536];
    const ssize_t n = ::recv(direction.from, buffer, sizeof buffer, MSG_DONTWAIT);
    // The due time counts from receipt, so chunks read close together travel together and the
    // delay does not add up over a stream.
    if (n > 0) direction.queue.push_back({Clock::now() + delay_, std::string(buffer, static_cast<std::size_t>(n))});
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) direction.ended = true;
  }

  static void sendDue(Direction& direction) {
    while (!direction.queue.empty() && direction.queue.front().due <= Clock::now()) {
      Chunk& chunk = direction.queue.front();
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the program.
      const ssize_t n = ::send(direction.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) direction.closed = true;
        return;
      }
      chunk.sent += static_cast<std::size_t>(n);
      // After a partial send the chunk stays in front, and `sent` marks where the next attempt
      // resumes.
      if (chunk.sent < chunk.bytes.size()) return;
      direction.queue.pop_front();
    }
    // Only the writing side is shut down, after the last queued byte, so the opposite direction
    // can still deliver its answer.
    if (direction.ended && direction.queue.empty() && !direction.closed) {
      ::shutdown(direction.to, SHUT_WR);
      direction.closed = true;
    }
  }

  void relay(int client, int server) {
    Direction directions[2] = {{client, server, {}}, {server, client, {}}};
    while (!stop_ && !(directions[0].closed && directions[1].closed)) {
      int waitMs = 100;
      pollfd pollers[2];
      for (int i = 0; i < 2; ++i) {
        Direction& d = directions[i];
        pollers[i] = {d.from, static_cast<short>(d.ended ? 0 : POLLIN), 0};
        if (!d.queue.empty()) {
          const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(d.queue.front().due - Clock::now());
          waitMs = std::clamp(static_cast<int>(wait.count()), 0, waitMs);
          if (wait.count() <= 0) pollers[1 - i].events |= POLLOUT;  // d.to is the other side's `from`
        }
      }
      ::poll(pollers, 2, waitMs);
      for (int i = 0; i < 2; ++i)
        if (!directions[i].ended && (pollers[i].revents & (POLLIN | POLLHUP | POLLERR))) receive(directions[i]);
      // This runs after a timeout too, since a chunk falling due raises no event on either socket.
      for (Direction& d : directions) sendDue(d);
    }
    ::close(client);
    ::close(server);
  }

  uint16_t targetPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

}  // namespace grelvane::bench
