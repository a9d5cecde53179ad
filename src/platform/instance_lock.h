#pragma once

#include <string>

namespace grelvane::platform {

// Marks the program folder as in use by a running instance; held until this object goes away. The mark is a
// kernel lock on "grelvane.lock", so it ends with its process however that ends (kill -9 included), and the file's
// text (the owner's process id) is only for people and scripts: an empty or garbled file left by a crash is free.
class InstanceLock {
 public:
  enum class Result { Acquired, HeldByAnother, CannotWrite };

  explicit InstanceLock(std::string programFolder);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result acquire();
  // Why the last acquire() could not write the lock file (the system's error text).
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return path_; }

 private:
  Result fail(int error);
  bool stillOurs() const;
  Result writeOwner();
  void release();

  std::string path_;
  std::string problem_;
  int fd_ = -1;
};

}  // namespace grelvane::platform
