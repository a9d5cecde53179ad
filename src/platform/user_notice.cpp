/*
 * Keeps the current notice sink and passes beeps to it on the event-loop thread.
 */
#include "platform/user_notice.h"

#include <QCoreApplication>
#include <cstdio>

#include "platform/worker_thread.h"

namespace grelvane::platform {
namespace {

class StandardErrorNotice : public UserNotice {
 public:
  void beep() override {}
  void messageBox(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
  }
};

StandardErrorNotice standardErrorNotice;
UserNotice* current = &standardErrorNotice;

}  // namespace

// The pointer is kept, not owned: the sink must stay alive until another one is set.
void setUserNotice(UserNotice* notice) { current = notice ? notice : &standardErrorNotice; }
UserNotice& userNotice() { return *current; }

void beep() {
  if (onEventLoopThread()) return userNotice().beep();
  // The sink is looked up when the queued call runs, not when it is posted.
  runOnThreadOf(QCoreApplication::instance(), [] { userNotice().beep(); });
}

}  // namespace grelvane::platform
