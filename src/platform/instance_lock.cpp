#include "platform/instance_lock.h"

#include <QLockFile>
#include <QString>

namespace grelvane::platform {

InstanceLock::InstanceLock(const std::string& programFolder)
    : lock_(std::make_unique<QLockFile>(QString::fromStdString(programFolder + "/grelvane.lock"))) {
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() { return lock_->tryLock(0); }

}  // namespace grelvane::platform
