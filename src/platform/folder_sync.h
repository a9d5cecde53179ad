#pragma once

#include <cstddef>
#include <future>
#include <string>

namespace grelvane::platform {

// A background sync of a FolderSync starts once this many files, or bytes in them, were placed since the last one
// started. Smaller batches slow the writing of the files, larger ones leave more for the sync at the end.
struct SyncBatch {
  std::size_t files = 1000;
  std::size_t bytes = 4 * 1024 * 1024;
};

// Makes everything written to a folder's file system durable, then the folder itself: one disk round for the many
// files of a run instead of one each. Made before the first file is written, so that a write-back that fails
// meanwhile (the system writes dirty files back on its own) fails the sync too.
//
// While the run goes on, each batch of files placed is synced in the background, so that the sync at the end has
// little left to write. A background sync runs on a thread of its own with a descriptor of its own and hands back
// only whether it succeeded, through a future. The system reports a failed write-back once to each open folder,
// and the background syncs share this one's: a failure one of them saw stays recorded, or the sync at the end
// would succeed after it.
class FolderSync {
 public:
  explicit FolderSync(const std::string& folder, SyncBatch batch = {});
  // Does not wait for a background sync under way, which ends on its own: a run that stops must not wait for it.
  ~FolderSync();
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;

  // Counts a file just placed in the folder; at the end of a batch, starts its background sync unless the last
  // one is still under way.
  void filePlaced(std::size_t bytes);
  // Waits for the background sync under way, then syncs the file system and the folder. False when the folder
  // could not be opened, or a write-back on its file system failed since it was, whichever sync saw it.
  bool sync();

 private:
  bool backgroundBusy() const;
  void takeBackgroundResult();

  int fd_ = -1;
  SyncBatch batch_;
  std::size_t files_ = 0, bytes_ = 0;  // placed since the last background sync started
  std::future<bool> background_;
  bool backgroundFailed_ = false;
};

}  // namespace grelvane::platform
