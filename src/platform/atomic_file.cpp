#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/private_files.h"

namespace grelvane::platform {
namespace {

// Every byte reaches the file, or false. Unbuffered on purpose: a buffered writer can report success after a
// write that failed on a full disk.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The new file keeps the mode of the file it replaces; a first file gets the usual mode under the umask.
bool giveModeOf(int fd, const std::string& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) return ::fchmod(fd, old.st_mode & 07777) == 0;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ::fchmod(fd, 0666 & ~mask) == 0;
}

bool fillAndClose(int fd, const std::string& path, const std::string& bytes) {
  const bool filled = giveModeOf(fd, path) && writeAll(fd, bytes) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && filled;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& bytes) {
  if (isSymlink(path)) return false;  // the rename would put a file where the user keeps a link
  const std::string pattern = path + ".XXXXXX";
  std::vector<char> temporary(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (fillAndClose(fd, path, bytes) && std::rename(temporary.data(), path.c_str()) == 0) return true;
  ::unlink(temporary.data());
  return false;
}

}  // namespace grelvane::platform
