#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace grelvane::platform {
namespace {

std::string ownerText() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::to_string(::getpid()) + "\ngrelvane\n" + host + "\n";
}

}  // namespace

InstanceLock::InstanceLock(std::string programFolder) : path_(std::move(programFolder) + "/grelvane.lock") {}

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::fail(int error) {
  problem_ = std::strerror(error);
  release();
  return Result::CannotWrite;
}

// A closing instance removes the file while it holds the lock: a lock taken on the removed file protects nothing.
bool InstanceLock::stillOurs() const {
  struct stat held {}, named {};
  return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

InstanceLock::Result InstanceLock::writeOwner() {
  const std::string text = ownerText();
  if (::ftruncate(fd_, 0) != 0) return fail(errno);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (written <= 0) return fail(written < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(fd_) != 0) return fail(errno);
  return Result::Acquired;
}

InstanceLock::Result InstanceLock::acquire() {
  release();
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return fail(errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      release();
      if (error == EWOULDBLOCK) return Result::HeldByAnother;
      return fail(error);
    }
    if (stillOurs()) return writeOwner();
    release();
  }
}

void InstanceLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so that no other instance can take the file in between and then lose it.
  if (stillOurs() && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace grelvane::platform
