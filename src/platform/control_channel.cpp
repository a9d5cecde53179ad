/*
 * Carries one command to a running instance over a Unix stream socket and brings its answer back.
 * controlAddress settles the socket path, or returns a problem text when the folder does not
 * qualify. askInstance takes such a path and, through askConnected, connects, checks the peer's
 * user, sends the command with a newline and reads the answer. Each request opens and closes its
 * own descriptor, and nothing is kept between requests.
 */
#include "platform/control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/private_files.h"
#include "platform/program_home.h"

namespace grelvane::platform {
namespace {

// Without a runtime folder, a folder of the program folder: a shared one such as /tmp could be taken first by
// another user.
std::string controlFolder(const std::string& programFolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/grelvane";
  return programFolder + "/.control";
}

// One socket per program folder, so instances in different folders never meet.
std::string socketName(const std::string& programFolder) { return homeDigest(programFolder) + ".sock"; }

bool connectTo(int fd, const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero needs a byte too: with Linux's 108-byte sun_path, 107 characters fit and
  // 108 are refused. A cut path would name a different socket.
  if (socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool sendAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // send may take only part of the bytes, so the loop resumes at `done`. Without MSG_NOSIGNAL, a
    // peer that has closed would raise SIGPIPE, which by default ends the process.
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

ControlReply readAnswer(int fd, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  std::string answer;
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The limit covers the whole answer, not each read: of 5000 ms with 3200 gone, poll gets 1800.
    // When it runs out, the part already received is dropped.
    const int left = timeoutMs - static_cast<int>(clock.elapsed());
    if (left <= 0 || ::poll(&ready, 1, left) <= 0)
      return {ControlReply::Outcome::NoAnswer, "Grelvane did not answer in " + std::to_string(timeoutMs / 1000) +
                                                   " seconds."};
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return {ControlReply::Outcome::Answered, answer};
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

ControlReply askConnected(int fd, const std::string& socketPath, const std::string& command, int timeoutMs) {
  if (!connectTo(fd, socketPath)) {
    // No socket file, or one that nobody listens on, as a killed process can leave behind.
    if (errno == ENOENT || errno == ECONNREFUSED) return {ControlReply::Outcome::NotRunning, ""};
    return {ControlReply::Outcome::Refused, socketPath + ": " + std::strerror(errno)};
  }
  // Checked before sending, so that another user's process does not receive the command.
  if (!peerIsSameUser(fd)) return {ControlReply::Outcome::Refused, socketPath + " is served by another user"};
  if (!sendAll(fd, command + "\n")) return {ControlReply::Outcome::Refused, socketPath + ": " + std::strerror(errno)};
  return readAnswer(fd, timeoutMs);
}

}  // namespace

ControlAddress controlAddress(const std::string& programFolder) {
  const std::string folder = controlFolder(programFolder);
  // Any existing name passes here; privateFolderProblem then judges its type, owner and mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {"", folder + ": " + std::strerror(errno)};
  if (std::string problem = privateFolderProblem(folder); !problem.empty()) return {"", problem};
  return {folder + "/" + socketName(programFolder), ""};
}

bool peerIsSameUser(int socketDescriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, not the peer. A failed query counts as a different
  // user.
  return ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool makeSocketPrivate(const std::string& socketPath) { return ::chmod(socketPath.c_str(), 0600) == 0; }

ControlReply askInstance(const std::string& socketPath, const std::string& command, int timeoutMs) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {ControlReply::Outcome::Refused, std::strerror(errno)};
  ControlReply reply = askConnected(fd, socketPath, command, timeoutMs);
  ::close(fd);
  return reply;
}

}  // namespace grelvane::platform
