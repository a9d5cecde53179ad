#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace grelvane::testing {

// Runs the event loop until `done` holds (true) or `timeoutMs` passed (false).
inline bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QTimer wake;  // so that a wait for events never sleeps past the deadline
  wake.start(5);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for `ms` milliseconds.
inline void runEventsFor(int ms) { runEventsUntil([] { return false; }, ms); }

}  // namespace grelvane::testing
