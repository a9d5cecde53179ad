#include "scripted_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_socket.h"

namespace grelvane::fuzz {

ScriptedPeer::ScriptedPeer()
    : listener_(testing::listenOnLoopback(port_)), thread_([this] { serve(); }) {}

ScriptedPeer::~ScriptedPeer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
  thread_.join();
  ::close(listener_);
}

void ScriptedPeer::play(std::string_view script) {
  const std::lock_guard<std::mutex> lock(mutex_);
  script_.assign(script);
}

void ScriptedPeer::serve() {
  while (!stopping_) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void ScriptedPeer::answer(int connection) {
  std::string script;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    script = script_;
  }
  // A client that gave up early closes its end: the rest of the script is then refused, never a signal.
  for (std::size_t sent = 0; sent < script.size();) {
    const ssize_t written = ::send(connection, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
    if (written <= 0) break;
    sent += static_cast<std::size_t>(written);
  }
  ::shutdown(connection, SHUT_WR);
  char discarded[4096];
  while (::recv(connection, discarded, sizeof discarded, 0) > 0) {
  }
}

}  // namespace grelvane::fuzz
