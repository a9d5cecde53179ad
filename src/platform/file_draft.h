#pragma once

#include <string>
#include <string_view>

namespace grelvane::platform {

// A file written piece by piece into a temporary file in the folder of its final place, and put there only after
// every write, the sync and the close have succeeded. Writes are checked one by one: a buffered writer can report
// success after a write that failed on a full disk. The file gets the usual mode under the umask, or the mode of
// the file it replaces. Paths are bytes, passed to the system as they are. Destroying a draft that was not placed
// removes its temporary file. Where the file system allows it the temporary file has no name until it is placed,
// so a killed process leaves nothing behind and a run of many files costs one folder entry each.
class FileDraft {
 public:
  explicit FileDraft(const std::string& folder);
  ~FileDraft();
  FileDraft(const FileDraft&) = delete;
  FileDraft& operator=(const FileDraft&) = delete;

  // False from the first failed write on; later appends are dropped.
  bool append(std::string_view bytes);
  // Writes what is buffered, syncs and closes the file; true only when everything the draft was given is on disk.
  bool finish();
  // As finish(), without the sync: for many files that syncFilesAndFolder makes durable at once afterwards.
  bool finishUnsynced();
  // Puts the finished file at `path` only when no file is there; false (and the draft kept) when one is.
  bool placeAsNew(const std::string& path);
  // Puts the finished file at `path`, replacing what is there (and taking its mode).
  bool placeOver(const std::string& path);
  // A path that reads the finished draft's bytes (before it is placed).
  std::string contentPath() const;
  // The bytes appended so far.
  std::size_t size() const { return size_; }

 private:
  bool writeBuffered();
  bool end(bool sync);
  bool giveName();
  bool closeFile();

  std::string folder_;
  std::string temporaryPath_;  // empty while the draft has no name
  int fd_ = -1;
  bool failed_ = false;
  bool finished_ = false;
  bool placed_ = false;
  std::size_t size_ = 0;
  std::string buffer_;
};

// Syncs a folder itself, so that the names linked into it survive a power cut.
bool syncFolder(const std::string& folder);
// True when both files can be read and hold the same bytes.
bool sameFileContent(const std::string& first, const std::string& second);

// Removes the temporary files that drafts of a killed process left in the folder. Only for a folder that no other
// process writes drafts into: the program folder's, while the instance lock is held.
void removeAbandonedDrafts(const std::string& folder);

}  // namespace grelvane::platform
