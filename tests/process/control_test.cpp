/*
 * Runs the real program and sends it control commands, checking exit codes, output streams and
 * files. The running instance and the short-lived command calls share one temporary program folder
 * and meet at a socket in the grelvane folder under its runtime home. Tests that need an instance
 * therefore start it and wait for that socket or for a log line before they go on. Two tests act
 * as another user, which takes root rights.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>

#include "support/loopback_socket.h"
#include "support/program_process.h"
#include "version.h"

namespace grelvane {
namespace {

using testing::ProgramProcess;
using testing::TempProgramFolder;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The one socket the running instance makes in its runtime folder, once it holds the program folder.
std::string socketOf(const TempProgramFolder& folder) {
  // Polls every 20 ms, because the instance makes the socket some time after its process has
  // started.
  const QDir runtime(QString::fromStdString(folder.runtimeHome() + "/grelvane"));
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    // Qt counts sockets as system files and leaves them out of a listing unless QDir::System is
    // given.
    const QStringList sockets = runtime.entryList({"*.sock"}, QDir::System);
    if (sockets.size() == 1) return runtime.filePath(sockets.front()).toStdString();
    // After 10 s the empty string stands for failure, so callers check for it before they use the
    // path.
    if (clock.elapsed() > 10000) return "";
    QThread::msleep(20);
  }
}

// The socket once the instance answers on it: the instance makes it private in the same step as it starts
// listening, so only after an answer is its mode the one that stays.
std::string answeringSocketOf(const TempProgramFolder& folder, ProgramProcess& program) {
  const std::string socket = socketOf(folder);
  if (socket.empty() || program.command({"--status"}).exitCode != 0) return "";
  return socket;
}

// A loopback port that nothing listens on: the filter run's log-on fails at once.
std::string closedLoopbackServer() {
  // The listener lives just long enough to fill in the port; once it is closed, a connection to
  // that port is refused.
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));
  return "127.0.0.1:" + std::to_string(port);
}

TEST(ControlCommands, WithoutAnInstanceEachSaysSoAndStartsNone) {
  TempProgramFolder folder;
  ProgramProcess program(folder);
  for (const char* option : {"--status", "--filter-now", "--stop"}) {
    const auto result = program.command({option});
    EXPECT_EQ(result.exitCode, 1) << option;
    EXPECT_EQ(result.standardError, "Grelvane is not running.\n") << option;
    EXPECT_EQ(result.standardOutput, "") << option;
  }
  // A started instance would leave its log and lock file here, so their absence shows that the
  // command did not turn into one.
  EXPECT_FALSE(folder.exists("Grelvane.log")) << "no instance was started";
  EXPECT_FALSE(folder.exists("grelvane.lock"));
}

// Help, version and a call we do not understand answer at once, each on its own stream, and start nothing.
TEST(ControlCommands, HelpVersionAndUnknownOptionsAnswerWithoutStarting) {
  struct Case {
    QStringList arguments;
    int exitCode;
    bool usageOnStandardOutput;  // else on standard error
  };
  // Exit code 2 marks a call that was not understood, apart from the 1 for no running instance. A
  // known option with a surplus argument, such as --status now, counts as not understood too.
  const Case cases[] = {
      {{"--help"}, 0, true},        {{"-h"}, 0, true},          {{"--restart"}, 2, false},
      {{"--status", "now"}, 2, false}, {{"--help", "me"}, 2, false},
  };
  TempProgramFolder folder;
  ProgramProcess program(folder);
  for (const Case& c : cases) {
    const auto result = program.command(c.arguments);
    const std::string& usage = c.usageOnStandardOutput ? result.standardOutput : result.standardError;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
    for (const char* option : {"--status", "--filter-now", "--stop", "--explain FILE", "--version", "--help"})
      EXPECT_TRUE(contains(usage, option)) << c.arguments.join(' ').toStdString() << " lacks " << option;
  }
  const auto version = program.command({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.standardOutput, std::string("Grelvane ") + kVersionText + "\n");
  EXPECT_FALSE(folder.exists("Grelvane.log")) << "no instance was started";
  EXPECT_FALSE(folder.exists("grelvane.lock"));
}

// The steps build on each other: the first status must come before any filter run, the second must
// repeat that run's result, and the stop ends the instance that the last status then misses.
TEST(ControlCommands, StatusFilterNowAndStopReachTheRunningInstance) {
  TempProgramFolder folder;
  folder.write("data/friendlist.txt", "friend@test.local\r\n");
  // The 25 is looked for twice: in the failed log-on's "try again in 25 mins" and in the settings
  // file after closing.
  folder.write("Grelvane.ini", "POP_SERVER=" + closedLoopbackServer() + "\r\nCHECK_MIN=25\r\n");
  ProgramProcess program(folder);
  program.start();
  ASSERT_FALSE(socketOf(folder).empty());

  const auto before = program.command({"--status"});
  EXPECT_EQ(before.exitCode, 0) << before.standardError;
  // The process id shows that the answer comes from the instance started above.
  EXPECT_TRUE(contains(before.standardOutput, "Grelvane is running (process " +
                                                  std::to_string(program.processId()) + ").\nWeb interface: http://"));
  EXPECT_TRUE(contains(before.standardOutput, "No filter run has ended since the start.\n"));

  const std::string failedLogon = "**Cannot log onto POP3 server. Will try again in 25 mins.";
  const auto run = program.command({"--filter-now"});
  // A failed log-on is still a successful command: the exit code says that the run took place, and
  // the output carries its closing line, so the command returns only after the run has ended.
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, failedLogon + "\n");
  EXPECT_TRUE(contains(folder.read("Grelvane.log"), "] Filter mail (user request)\r\n"));

  const auto after = program.command({"--status"});
  EXPECT_TRUE(contains(after.standardOutput, "Last filter run ended ")) << after.standardOutput;
  EXPECT_TRUE(contains(after.standardOutput, ": " + failedLogon + "\n")) << after.standardOutput;

  const auto stop = program.command({"--stop"});
  EXPECT_EQ(stop.exitCode, 0) << stop.standardError;
  EXPECT_EQ(stop.standardOutput, "Grelvane is closing.\n");
  // The answer to --stop says that the instance is closing, not that it is gone, so the checks of
  // what it leaves behind wait for the process to end.
  ASSERT_TRUE(program.waitForExit(5000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(QDir(QString::fromStdString(folder.runtimeHome() + "/grelvane")).entryList({"*.sock"}, QDir::System)
                  .isEmpty()) << "the socket went with the instance";
  EXPECT_TRUE(contains(folder.read("Grelvane.log"), "] ***Closing Grelvane***\r\n"));
  EXPECT_TRUE(contains(folder.read("Grelvane.ini"), "CHECK_MIN=25\r\n")) << "the closing path saved the settings";
  EXPECT_EQ(program.command({"--status"}).standardError, "Grelvane is not running.\n");
}

TEST(ControlCommands, TheSocketIsTheUsersAlone) {
  TempProgramFolder folder;
  ProgramProcess program(folder);
  program.start();
  const std::string socketPath = answeringSocketOf(folder, program);
  ASSERT_FALSE(socketPath.empty());
  struct stat status {};
  ASSERT_EQ(::stat(socketPath.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((folder.runtimeHome() + "/grelvane").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

void requireRoot() {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
}

// Serves as user id and group id alike, for the folder's owner and for the process that connects.
constexpr uid_t kOtherUser = 65534;

TEST(ControlCommands, ARuntimeFolderOfAnotherUserIsTrustedByNeitherSide) {
  requireRoot();
  TempProgramFolder folder;
  const std::string runtime = folder.runtimeHome() + "/grelvane";
  // Made before the program starts, so the instance finds a folder with a foreign owner instead of
  // creating its own. It must still start, with control commands off, and the command side must
  // refuse the folder by itself.
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chown(runtime.c_str(), kOtherUser, kOtherUser), 0);
  ProgramProcess program(folder);
  program.start();
  ASSERT_TRUE(program.waitUntilStarted());
  EXPECT_TRUE(program.waitForLog("**Control commands are off: " + runtime + " belongs to another user."));
  const auto status = program.command({"--status"});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.standardError, "Cannot reach Grelvane: " + runtime + " belongs to another user.\n");
}

// Connects as another user and sends a command; returns what came back (the child's exit code says how far it got).
int commandAsOtherUser(const std::string& socketPath, const char* command) {
  // The child leaves through _exit, so it neither flushes output buffers copied from the parent
  // nor runs the test's cleanup, which would remove the folder under the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would no longer be allowed.
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is held back, so the path stays terminated even when it
    // is cut.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    ::send(fd, command, std::strlen(command), MSG_NOSIGNAL);
    char answer[64];
    ::_exit(::recv(fd, answer, sizeof answer, 0) > 0 ? 12 : 0);  // 0: closed without a word
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which is none of its own exit codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ControlCommands, AConnectionFromAnotherUserIsRefusedEvenWhenTheFileLetsItIn) {
  requireRoot();
  TempProgramFolder folder;
  ProgramProcess program(folder);
  program.start();
  ASSERT_TRUE(program.waitUntilStarted());
  const std::string socketPath = answeringSocketOf(folder, program);
  ASSERT_FALSE(socketPath.empty());
  // Open every door the file system has, so only the instance's own check stands in the way.
  for (const std::string& path : {folder.root(), folder.runtimeHome(), folder.runtimeHome() + "/grelvane"})
    ::chmod(path.c_str(), 0711);
  ::chmod(QFileInfo(QString::fromStdString(folder.root())).absolutePath().toStdString().c_str(), 0711);
  ::chmod(socketPath.c_str(), 0666);

  // The 0 rules out a failed change of user (10), a failed connect (11) and an answer (12): the
  // connection was made, yet nothing came back.
  EXPECT_EQ(commandAsOtherUser(socketPath, "stop\n"), 0);
  EXPECT_TRUE(program.waitForLog("**Refused a control command from another user.")) << folder.read("Grelvane.log");
  EXPECT_EQ(program.command({"--status"}).exitCode, 1) << "the folder is open to others now: not trusted";
  // Gives a stop that had been accepted by mistake time to take effect; waitForExit(0) then asks
  // without waiting.
  QThread::msleep(200);
  EXPECT_FALSE(program.waitForExit(0)) << "the instance still runs";
}

}  // namespace
}  // namespace grelvane
