/*
 * Starts a program with its standard input and standard error on two pipes, feeds one and drains
 * the other in a single poll loop, then reaps it. The loop ends at end of file on the error pipe,
 * so the parent has to close its own copies of the child's ends before entering it.
 */
#include "support/spawned_command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

extern char** environ;

namespace grelvane::testing {
namespace {

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int ends[2];
    // Close-on-exec keeps these descriptors out of the started program. The copies that dup2 puts
    // on its standard streams don't carry the flag, so those stay open.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  // Setting the descriptor to -1 lets the destructor run after an explicit close without closing a
  // number that has since been reused.
  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Pipe() {
    close(read);
    close(write);
  }
};

// Feeds the input and takes the error output as the command allows, so that neither pipe fills and stalls it.
void exchange(int& inputFd, int errorFd, std::string_view input, std::string& errorOutput) {
  // With nothing to feed, closing at once gives the command end of file instead of a wait for
  // input.
  if (input.empty()) Pipe::close(inputFd);
  while (errorFd >= 0) {
    pollfd fds[2] = {{errorFd, POLLIN, 0}, {inputFd, POLLOUT, 0}};
    // Once the input is closed, the count of 1 leaves its entry out of the poll.
    if (::poll(fds, inputFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (inputFd >= 0 && fds[1].revents) {
      const ssize_t written = ::write(inputFd, input.data(), input.size());
      if (written > 0) input.remove_prefix(static_cast<std::size_t>(written));
      if (written < 0 || input.empty()) Pipe::close(inputFd);
    }
    if (fds[0].revents) {
      char chunk[4096];
      const ssize_t got = ::read(errorFd, chunk, sizeof chunk);
      if (got <= 0) return;
      errorOutput.append(chunk, static_cast<std::size_t>(got));
    }
  }
}

}  // namespace

CommandOutcome runCommand(const std::vector<std::string>& arguments, const std::string& input) {
  CommandOutcome outcome;
  Pipe in, error;
  if (arguments.empty() || !in.open() || !error.open()) return outcome;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.write, STDERR_FILENO);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return outcome;
  Pipe::close(in.read);
  Pipe::close(error.write);
  // A command that leaves before it read all of its input must not end the test (QProcess ignores it too).
  std::signal(SIGPIPE, SIG_IGN);
  exchange(in.write, error.read, input, outcome.errorOutput);
  Pipe::close(in.write);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by a signal has no exit code and keeps the -1.
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

}  // namespace grelvane::testing
