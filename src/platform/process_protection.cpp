#include "platform/process_protection.h"

#include <sys/resource.h>
#include <sys/stat.h>

namespace grelvane::platform {

void protectProcess() {
  ::umask(077);
  // A zero hard limit: no core file, and the core dump handlers of the system store none either. The process stays
  // dumpable, so that the user's own tools (the start script) can still tell which program it is.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace grelvane::platform
