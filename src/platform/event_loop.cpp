/*
 * Gives Qt's waiting events a turn, or sleeps the calling thread; a pause of zero or less returns
 * immediately.
 */
#include "platform/event_loop.h"

#include <QCoreApplication>
#include <QThread>

namespace grelvane::platform {

void yieldToEventLoop() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void blockingPause(int milliseconds) {
  if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

}  // namespace grelvane::platform
