/*
 * Checks where the control socket of a program folder is placed and when no place is given. The
 * address depends on XDG_RUNTIME_DIR, so the tests set or unset that variable around each call of
 * controlAddress. A good address lies in a folder with mode 0700; otherwise the path is empty and
 * problem says why. The last test asks an instance at a path where no socket exists.
 */
#include "platform/control_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <functional>

namespace grelvane::platform {
namespace {

// Runs with XDG_RUNTIME_DIR set to `runtime` (unset when empty), then puts the old value back.
void withRuntimeFolder(const std::string& runtime, const std::function<void()>& body) {
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  // The text is copied because changing the variable can invalidate the pointer. Afterwards
  // previous serves just to tell an unset variable from a set one, so a variable that was set but
  // empty comes back as empty.
  const std::string kept = previous ? previous : "";
  runtime.empty() ? ::unsetenv("XDG_RUNTIME_DIR") : ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  body();
  previous ? ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(ControlAddress, EachProgramFolderHasItsOwnSocketInAPrivateFolder) {
  QTemporaryDir runtime;
  const std::string folder = runtime.path().toStdString() + "/grelvane";
  withRuntimeFolder(runtime.path().toStdString(), [&] {
    const ControlAddress one = controlAddress("/home/me/.local/share/grelvane");
    const ControlAddress other = controlAddress("/home/me/grelvane-test");
    // rfind with position 0 looks at the start alone, so this is a test for the prefix.
    EXPECT_EQ(one.socketPath.rfind(folder + "/", 0), 0u) << one.socketPath << one.problem;
    EXPECT_NE(one.socketPath, other.socketPath);
    // The name must be the same on every call, or a second start could not find the socket of the
    // running instance.
    EXPECT_EQ(one.socketPath, controlAddress("/home/me/.local/share/grelvane").socketPath);
    struct stat status {};
    // lstat does not follow a symlink, so the mode below belongs to the entry itself.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  });
}

TEST(ControlAddress, WithoutARuntimeFolderAPrivateFolderOfTheProgramFolderServes) {
  QTemporaryDir program;
  withRuntimeFolder("", [&] {
    const ControlAddress address = controlAddress(program.path().toStdString());
    const std::string folder = program.path().toStdString() + "/.control";
    EXPECT_EQ(address.socketPath.rfind(folder + "/", 0), 0u) << address.socketPath << address.problem;
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  });
}

// In the runtime folder and, without one, in the program folder.
TEST(ControlAddress, AFolderThatCouldBeAnotherUsersIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> prepare;
    const char* problem;
  };
  // prepare puts something in the way before controlAddress looks at the folder. The last case
  // needs chmod after mkdir because the umask can take bits away from the mode given to mkdir.
  const Case cases[] = {
      {"a symlink to a folder", [](const std::string& folder) { ::symlink("/tmp", folder.c_str()); },
       " is not a folder"},
      {"a file", [](const std::string& folder) { ::close(::creat(folder.c_str(), 0600)); }, " is not a folder"},
      {"open to others", [](const std::string& folder) {
         ::mkdir(folder.c_str(), 0700);
         ::chmod(folder.c_str(), 0755);
       },
       " is open to other users"},
  };
  for (const bool inRuntimeFolder : {true, false})
    for (const Case& c : cases) {
      QTemporaryDir home;
      // The same temporary folder acts as runtime folder and as program folder. Which of the two
      // is used decides whether the socket folder is named grelvane or .control.
      const std::string folder = home.path().toStdString() + (inRuntimeFolder ? "/grelvane" : "/.control");
      c.prepare(folder);
      withRuntimeFolder(inRuntimeFolder ? home.path().toStdString() : "", [&] {
        const ControlAddress address = controlAddress(home.path().toStdString());
        // With a refused runtime folder the program folder would still be free to use, yet the
        // path stays empty. A refusal does not lead to the other place.
        EXPECT_EQ(address.socketPath, "") << c.what;
        EXPECT_EQ(address.problem, folder + c.problem) << c.what;
      });
    }
}

TEST(AskInstance, NoSocketMeansNotRunning) {
  QTemporaryDir runtime;
  const ControlReply reply = askInstance(runtime.path().toStdString() + "/none.sock", "status", 1000);
  EXPECT_EQ(reply.outcome, ControlReply::Outcome::NotRunning);
}

}  // namespace
}  // namespace grelvane::platform
