#include "platform/file_draft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>

namespace grelvane::platform {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A draft's temporary name in its folder: mkostemp replaces the X's.
constexpr std::string_view kDraftName = ".draft-XXXXXX";
constexpr std::string_view kDraftPrefix = kDraftName.substr(0, kDraftName.find('X'));

// write() may take only a part: if 4096 of 65536 bytes go out, the loop goes on with the other
// 61440. A return of 0 counts as failure, or the loop could spin forever.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The process's umask, read without setting it where the system shows it: drafts are written on several threads
// at once, and setting the umask to read it leaves another thread's new file unprotected for a moment.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool giveUsualMode(int fd) { return ::fchmod(fd, 0666 & ~currentUmask()) == 0; }

// The path through which an open file without a name can be linked into a folder or read.
std::string openFilePath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links an open file without a name at `path`: straight from the descriptor where the system lets its opener do
// that, else through its path under /proc, which costs a lookup of that path.
bool linkOpenFile(int fd, const std::string& path) {
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
  return ::linkat(AT_FDCWD, openFilePath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A free name of the draft's pattern, from the same letters as mkostemp's.
std::string draftName() {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string name(kDraftName);
  for (std::size_t i = kDraftPrefix.size(); i < name.size(); ++i) name[i] = kLetters[random() % kLetters.size()];
  return name;
}

}  // namespace

// A file of the usual mode under the umask and without a name where the file system offers that; otherwise a
// temporary name, given the usual mode at its end.
FileDraft::FileDraft(const std::string& folder) : folder_(folder) {
  static const bool openFilesHavePaths = ::access("/proc/self/fd", F_OK) == 0;
  if (openFilesHavePaths) fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) return;
  std::string name = folder + "/" + std::string(kDraftName);
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  failed_ = fd_ < 0;
  if (!failed_) temporaryPath_ = name;
}

FileDraft::~FileDraft() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_ && !temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

bool FileDraft::writeBuffered() {
  if (!failed_ && !writeAll(fd_, buffer_)) failed_ = true;
  buffer_.clear();
  return !failed_;
}

bool FileDraft::append(std::string_view bytes) {
  if (failed_ || finished_) return false;
  buffer_.append(bytes);
  size_ += bytes.size();
  return buffer_.size() < kBufferSize || writeBuffered();
}

bool FileDraft::finish() { return end(true); }

bool FileDraft::finishUnsynced() { return end(false); }

bool FileDraft::closeFile() {
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

// A draft without a name stays open until it is placed: its name comes from the open file.
bool FileDraft::end(bool sync) {
  if (finished_ || fd_ < 0) return false;
  finished_ = true;
  const bool named = !temporaryPath_.empty();
  const bool written = writeBuffered() && (!named || giveUsualMode(fd_)) && (!sync || ::fsync(fd_) == 0);
  failed_ = !(written && (!named || closeFile()));
  return !failed_;
}

bool FileDraft::placeAsNew(const std::string& path) {
  if (!finished_ || failed_ || placed_) return false;
  if (!temporaryPath_.empty()) {
    if (::link(temporaryPath_.c_str(), path.c_str()) != 0) return false;
    ::unlink(temporaryPath_.c_str());
    placed_ = true;
    return true;
  }
  if (!linkOpenFile(fd_, path)) return false;
  placed_ = closeFile();
  if (!placed_) ::unlink(path.c_str());  // what did not close may not be what was written
  return placed_;
}

bool FileDraft::giveName() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder_ + "/" + draftName();
    if (linkOpenFile(fd_, name)) {
      temporaryPath_ = name;
      return closeFile();
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool FileDraft::placeOver(const std::string& path) {
  if (!finished_ || failed_ || placed_ || (temporaryPath_.empty() && !giveName())) return false;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::chmod(temporaryPath_.c_str(), old.st_mode & 07777) != 0) return false;
  if (::rename(temporaryPath_.c_str(), path.c_str()) != 0) return false;
  placed_ = true;
  return true;
}

std::string FileDraft::contentPath() const { return fd_ >= 0 ? openFilePath(fd_) : temporaryPath_; }

bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool sameFileContent(const std::string& first, const std::string& second) {
  std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
  if (!a || !b) return false;
  char chunkA[16384], chunkB[16384];
  // A file of exactly 16384 bytes needs a second round, which reads 0 bytes and sets eof.
  while (a && b) {
    a.read(chunkA, sizeof chunkA);
    b.read(chunkB, sizeof chunkB);
    if (a.gcount() != b.gcount() || !std::equal(chunkA, chunkA + a.gcount(), chunkB)) return false;
  }
  return a.eof() && b.eof();
}

void removeAbandonedDrafts(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == kDraftName.size() && name.starts_with(kDraftPrefix) && entry.is_regular_file(error))
      std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace grelvane::platform
