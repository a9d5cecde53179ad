#include "platform/user_notice.h"

#include <cstdio>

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

void setUserNotice(UserNotice* notice) { current = notice ? notice : &standardErrorNotice; }
UserNotice& userNotice() { return *current; }

}  // namespace grelvane::platform
