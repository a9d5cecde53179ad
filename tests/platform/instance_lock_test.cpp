/*
 * Checks that one instance at a time can hold a program folder. The lock file carries the process
 * id of its holder, but a live lock decides and not that text, so a file left by a crash is taken
 * over. The tests use leftover files, two locks in one process and a forked child that is killed.
 * The last one makes the lock file impossible to write and expects CannotWrite instead of
 * HeldByAnother.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/instance_lock.h"

namespace grelvane::platform {
namespace {

using Result = InstanceLock::Result;

std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Members are built from top to bottom: the paths derive from dir, and each test gets a new
// folder.
class InstanceLockTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string lockFile = folder + "/grelvane.lock";
};

TEST_F(InstanceLockTest, AFileLeftBehindWithoutALiveHolderIsTakenOver) {
  // The child ends at once and waitpid collects it, which frees its id. The result is a number
  // that was valid a moment ago and now names no process.
  const pid_t gone = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  // Process 1 is always alive, so the last text would block the folder if a running process id
  // alone were taken as proof of a holder.
  const struct {
    const char* name;
    std::string text;
  } leftovers[] = {
      {"empty, a crash while it was written", ""},
      {"garbled", "\x01\xff garbage without a process id"},
      {"a process that is gone", std::to_string(gone) + "\ngrelvane\nhost\n"},
      {"a live process that holds no lock", "1\ngrelvane\nhost\n"},
  };
  for (const auto& leftover : leftovers) {
    writeFile(lockFile, leftover.text);
    InstanceLock lock(folder);
    EXPECT_EQ(lock.acquire(), Result::Acquired) << leftover.name;
    // The line end belongs to the prefix, or process 12 would also accept a file that starts with
    // 123.
    EXPECT_EQ(readAll(lockFile).rfind(std::to_string(::getpid()) + "\n", 0), 0u) << leftover.name;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(lockFile))) << "a released lock leaves no file";
}

TEST_F(InstanceLockTest, ALiveHolderKeepsTheFolderUntilItLetsGo) {
  auto first = std::make_unique<InstanceLock>(folder);
  ASSERT_EQ(first->acquire(), Result::Acquired);
  // Both locks live in this process, so it must count holders and not processes. POSIX record
  // locks would let the second one through, because they belong to the process as a whole.
  InstanceLock second(folder);
  EXPECT_EQ(second.acquire(), Result::HeldByAnother);
  EXPECT_EQ(readAll(lockFile).rfind(std::to_string(::getpid()) + "\n", 0), 0u) << "the holder's text stays";
  first.reset();
  // An object that was turned away can try again later; no new one is needed.
  EXPECT_EQ(second.acquire(), Result::Acquired);
}

TEST_F(InstanceLockTest, TheLockOfAKilledInstanceIsTakenOver) {
  // The pipe makes the parent wait until the child has tried for the lock. Without it the parent
  // could get there first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  // The child must not return into the test runner, so it sleeps until it is killed. SIGKILL runs
  // no destructor, which leaves the file in place while the kernel drops the lock.
  if (holder == 0) {
    InstanceLock lock(folder);
    const char byte = lock.acquire() == Result::Acquired ? 'y' : 'n';
    [[maybe_unused]] ssize_t sent = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  InstanceLock mine(folder);
  EXPECT_EQ(mine.acquire(), Result::HeldByAnother);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(readAll(lockFile).rfind(std::to_string(holder) + "\n", 0), 0u) << "the killed instance left its file";
  EXPECT_EQ(mine.acquire(), Result::Acquired);
  EXPECT_EQ(readAll(lockFile).rfind(std::to_string(::getpid()) + "\n", 0), 0u);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(InstanceLockTest, AFileThatCannotBeWrittenIsReportedNotTakenForAnotherInstance) {
  // Writes beyond a few bytes fail with EFBIG, as they would on a full disk with ENOSPC.
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG and the
  // lock can report it.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = previous;
  // Just the soft limit is lowered, so the old value can be set again without special rights.
  tiny.rlim_cur = 3;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  InstanceLock lock(folder);
  // The result is stored and the limit lifted before any check, since a failure message written to
  // a file would run into the limit too.
  const Result result = lock.acquire();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(result, Result::CannotWrite);
  EXPECT_EQ(lock.problem(), std::strerror(EFBIG));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(lockFile))) << "no cut lock file stays behind";

  InstanceLock symlinked(folder);
  // The link points to a file that does not exist. An ordinary open with O_CREAT would follow it
  // and create the target.
  ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), lockFile.c_str()), 0);
  EXPECT_EQ(symlinked.acquire(), Result::CannotWrite);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/elsewhere"))) << "never created through a link";
}

}  // namespace
}  // namespace grelvane::platform
