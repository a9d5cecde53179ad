/*
 * Creates, appends to, restricts and reads files, reporting failure through return values. Opens
 * that write or change a mode use O_NOFOLLOW, so they fail when the path's last part is a symlink.
 * appendToFile joins openForAppending and appendTo; whoever calls those two directly must close
 * the descriptor.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace grelvane::platform {

bool createEmptyFile(const std::string& path) {
  // O_EXCL makes the check and the creation one step: of two callers racing for a name, one gets
  // true.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd >= 0 && ::close(fd) == 0;
}

int openForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool appendTo(int fd, const std::string& bytes) {
  ssize_t written = -1;
  // EINTR means nothing was written yet, so the retry cannot duplicate bytes. A short write is not
  // continued: it gives false, and its bytes stay in the file.
  do written = ::write(fd, bytes.data(), bytes.size());
  while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(bytes.size());
}

bool appendToFile(const std::string& path, const std::string& bytes) {
  const int fd = openForAppending(path);
  if (fd < 0) return false;
  const bool complete = appendTo(fd, bytes);
  return ::close(fd) == 0 && complete;
}

bool makePrivate(const std::string& path) {
  // Opened without following a link, so that the mode changed is the named file's, never a link target's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat status {};
  bool isPrivate = ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid();
  // 0644 becomes 0600 and 0755 becomes 0700; the owner's bits stay as they were.
  if (isPrivate && (status.st_mode & 077) != 0) isPrivate = ::fchmod(fd, status.st_mode & 07700) == 0;
  ::close(fd);
  return isPrivate;
}

bool isSymlink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string privateFolderProblem(const std::string& folder) {
  struct stat status {};
  // lstat describes a link itself, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(folder.c_str(), &status) != 0) return folder + ": " + std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
  if (status.st_uid != ::geteuid()) return folder + " belongs to another user";
  if ((status.st_mode & 077) != 0) return folder + " is open to other users";
  return "";
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::error_code error;
  // This follows links, so a link to a regular file is read. A FIFO is turned away before an open
  // that could block.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return content;
}

}  // namespace grelvane::platform
