#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace grelvane::platform {

// Marks the program folder as in use by a running instance; held until this object goes away.
class InstanceLock {
 public:
  explicit InstanceLock(const std::string& programFolder);
  ~InstanceLock();
  // False when another live instance holds the folder (a lock left by a crashed one is taken over).
  bool acquire();

 private:
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace grelvane::platform
