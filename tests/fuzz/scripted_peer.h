#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace grelvane::fuzz {

// A mail server on a loopback port that plays a script: to each connection it sends all the script's bytes at
// once and ends its side, then reads what the client sends until the client hangs up. So a client reads the
// script's lines as the answers to its commands, whatever it asks, and never waits for a time-out.
class ScriptedPeer {
 public:
  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The script for the connections from now on.
  void play(std::string_view script);

 private:
  void serve();
  void answer(int connection);

  uint16_t port_ = 0;
  int listener_ = -1;
  std::mutex mutex_;
  std::string script_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace grelvane::fuzz
