#include "platform/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace grelvane::platform {
namespace {

// Syncs the file system of `fd` on a thread of its own, which then closes `fd`. Where no thread can be started
// there is no background sync: the one at the end covers the files.
std::future<bool> syncInBackground(int fd) {
  std::promise<bool> done;
  std::future<bool> synced = done.get_future();
  try {
    std::thread([fd, done = std::move(done)]() mutable {
      const bool ok = ::syncfs(fd) == 0;
      ::close(fd);
      done.set_value(ok);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return {};
  }
  return synced;
}

}  // namespace

FolderSync::FolderSync(const std::string& folder, SyncBatch batch)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), batch_(batch) {}

FolderSync::~FolderSync() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderSync::backgroundBusy() const {
  return background_.valid() && background_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void FolderSync::takeBackgroundResult() {
  if (background_.valid() && !background_.get()) backgroundFailed_ = true;
}

void FolderSync::filePlaced(std::size_t bytes) {
  ++files_;
  bytes_ += bytes;
  if (fd_ < 0 || (files_ < batch_.files && bytes_ < batch_.bytes) || backgroundBusy()) return;
  takeBackgroundResult();
  files_ = bytes_ = 0;
  // A duplicate shares the open folder, so it sees every write-back failure since the folder was opened.
  const int shared = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (shared >= 0) background_ = syncInBackground(shared);
}

bool FolderSync::sync() {
  takeBackgroundResult();
  return fd_ >= 0 && !backgroundFailed_ && ::syncfs(fd_) == 0 && ::fsync(fd_) == 0;
}

}  // namespace grelvane::platform
