/*
 * Turns SIGTERM and SIGINT into a call on the event loop: the signal handler writes a byte into a
 * socket pair, and the notifier on the other end wakes the loop and runs the callback there, where
 * ordinary code is allowed.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace grelvane::platform {
namespace {

int signalPipe[2] = {-1, -1};

// Async-signal-safe: only hands a byte to the event loop.
void writeSignalByte(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void onTerminationSignal(std::function<void()> handler) {
  // The pair must exist before sigaction installs the handler that writes to it; later calls reuse
  // it.
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, handler = std::move(handler)] {
    char byte;
    [[maybe_unused]] ssize_t got = ::read(signalPipe[0], &byte, 1);
    notifier->setEnabled(false);  // one closing path is enough
    handler();
  });
  struct sigaction action {};
  action.sa_handler = writeSignalByte;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace grelvane::platform
