/*
 * Runs the program in child processes, several homes to one executable, and checks that the home
 * decides which instance answers a command, which mailbox is filtered and where files land. An
 * instance is started, waited for until it serves, and only then sent commands; exit codes,
 * output, logs and files on disk are what the tests judge. Homes meant to work get mode 0700
 * before the start, because the program refuses a home open to other users. The HomeOption tests
 * cover homes that are refused, command lines without a usable folder and a home made by the first
 * start.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <regex>
#include <vector>

#include "filter/cutting_proxy.h"
#include "support/loopback_socket.h"
#include "support/mail_rig.h"
#include "support/program_process.h"

namespace grelvane {
namespace {

using testing::ProgramProcess;
using testing::TempProgramFolder;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The size check has to come first: with a text of 3 characters and an end of 5, the unsigned 3 -
// 5 would wrap to a huge position and compare() would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A loopback port that nothing listens on.
int freeLoopbackPort() {
  // Port 0 asks the system to pick a free port; the helper hands the chosen number back through
  // this variable.
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));
  // The listening socket is closed by now, so a connection to the port is refused, but nothing
  // reserves the number either.
  return port;
}

// A filter run's log-on to it fails at once.
std::string closedLoopbackServer() { return "127.0.0.1:" + std::to_string(freeLoopbackPort()); }

// ASSERT_TRUE leaves only this helper, not the calling test: a file that cannot be opened marks
// the test failed while its next lines still run.
void writeFile(const std::string& path, const std::string& bytes) {
  // QFile::open() creates the file but not the folders above it, so this call is also what creates
  // the homes.
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  // Opened without QIODevice::Text, so the \r\n line ends reach the disk as given.
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

int webPortOf(const std::string& statusText) {
  std::smatch found;
  if (!std::regex_search(statusText, found, std::regex("Web interface: https?://[^:]+:([0-9]+)"))) return -1;
  return std::stoi(found[1]);
}

// Two mailboxes, one Grelvane each, from one executable: same user, same runtime folder, the same web port asked.
class TwoHomes : public ::testing::Test {
 protected:
  // homes_ is declared before one_ and two_, so its path exists when they are built from it. The
  // two folders themselves appear only in SetUp().
  TwoHomes() : one_(homes_.path().toStdString() + "/one"), two_(homes_.path().toStdString() + "/two") {}

  void SetUp() override {
    // Both homes get this same number, which forces the instance started second to move to another
    // port.
    askedPort_ = freeLoopbackPort();
    const std::string settings = "POP_SERVER=" + closedLoopbackServer() + "\r\nHTTP_PORT_CFG=" +
                                 std::to_string(askedPort_) + "\r\nCHECK_MIN=25\r\n";
    for (const std::string& home : {one_, two_}) {
      writeFile(home + "/Grelvane.ini", settings);
      // The folders were made under the umask of the test run, often as 0755, and a home open to
      // other users would be refused at the start.
      ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    }
  }

  TempProgramFolder program_;  // the executable and the templates it ships
  // Outlives the processes: a test body's own ProgramProcess objects are destroyed before the
  // fixture's members, so no home is deleted under a running instance.
  QTemporaryDir homes_;
  std::string one_, two_;
  int askedPort_ = 0;
};

// The first instance must serve before the second starts; otherwise either could win the asked
// port and the log line expected from the second would be a matter of luck.
TEST_F(TwoHomes, EachAnswersItsOwnCommandsAndKeepsItsOwnFiles) {
  ProgramProcess first(program_, one_), second(program_, two_);
  first.start();
  ASSERT_TRUE(first.waitUntilServing());
  second.start();
  ASSERT_TRUE(second.waitUntilServing());

  // Each status names a process id, which proves that the command reached its own home's instance
  // although both share user, executable and runtime folder.
  const auto firstStatus = first.command({"--status"}), secondStatus = second.command({"--status"});
  EXPECT_TRUE(contains(firstStatus.standardOutput, "(process " + std::to_string(first.processId()) + ")"));
  EXPECT_TRUE(contains(secondStatus.standardOutput, "(process " + std::to_string(second.processId()) + ")"));
  const int firstPort = webPortOf(firstStatus.standardOutput), secondPort = webPortOf(secondStatus.standardOutput);
  EXPECT_NE(firstPort, secondPort);
  EXPECT_TRUE(second.waitForLog("**Port " + std::to_string(askedPort_) + " is in use (another Grelvane?): the web "
                                "interface listens on port " + std::to_string(secondPort) + " instead."))
      << second.read("Grelvane.log");
  // A test running beside this one may take the asked port between its choice and the first start.
  if (firstPort == askedPort_) {
    EXPECT_FALSE(contains(first.read("Grelvane.log"), "is in use")) << "the first one got the port it asked for";
  }

  // The mail server is a closed port, so the run cannot log on, yet the command ends with 0. What
  // matters here is that the request shows up in the second log only.
  EXPECT_EQ(second.command({"--filter-now"}).exitCode, 0);
  EXPECT_TRUE(contains(second.read("Grelvane.log"), "] Filter mail (user request)\r\n"));
  EXPECT_FALSE(contains(first.read("Grelvane.log"), "] Filter mail (user request)\r\n"));

  // Stopping one instance while the other runs shows that the command goes by home. The wait must
  // come before the next status, which expects nobody to answer.
  EXPECT_EQ(first.command({"--stop"}).standardOutput, "Grelvane is closing.\n");
  ASSERT_TRUE(first.waitForExit());
  EXPECT_EQ(first.command({"--status"}).standardError, "Grelvane is not running.\n");
  EXPECT_EQ(second.command({"--status"}).exitCode, 0) << "the other home's instance runs on";
  EXPECT_TRUE(contains(first.read("Grelvane.ini"), "CHECK_MIN=25\r\n")) << "the closing path saved into its home";

  for (const std::string& home : {one_, two_})
    for (const char* file : {"Grelvane.log", "data/friendlist.txt", "data/inbox.htm", "spam"})
      EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(home + "/" + file))) << home << " lacks " << file;
  // Both instances had homes of their own, so nothing a run writes may land beside the executable.
  for (const char* file : {"Grelvane.log", "Grelvane.ini", "grelvane.lock", "spam", "data/friendlist.txt"})
    EXPECT_FALSE(program_.exists(file)) << "the executable's own folder got " << file;
}

TEST_F(TwoHomes, AHomeNamedOtherwiseIsStillTheSameInstance) {
  ProgramProcess running(program_, one_);
  running.start();
  ASSERT_TRUE(running.waitUntilServing());
  // The current folder belongs to the whole test process and is inherited by its children. The
  // loop below uses only EXPECT checks, which do not return early, so a failed spelling still
  // reaches the line that restores it.
  const QString before = QDir::currentPath();
  QDir::setCurrent(homes_.path());  // the commands' own folder, for the relative spellings
  // "/two/../one" resolves only because SetUp() made the folder two as well.
  const std::string otherSpellings[] = {one_ + "/", homes_.path().toStdString() + "/two/../one", "one", "./one/."};
  for (const std::string& spelling : otherSpellings) {
    ProgramProcess named(program_, spelling);
    EXPECT_EQ(named.command({"--status"}).exitCode, 0) << spelling;
  }
  QDir::setCurrent(before);
  // A start, unlike the commands above, must find the lock through the other spelling and give up
  // instead of running a second instance on the same files.
  ProgramProcess second(program_, homes_.path().toStdString() + "/one/../one");
  second.start();
  EXPECT_TRUE(second.waitForLog("***Grelvane is already running!"));
  // The limit leaves room for the five seconds that a refused instance waits before it ends.
  ASSERT_TRUE(second.waitForExit(15000));
}

// Each instance filters its own mailbox of the rig into its own SpamBox, with its own lists.
class TwoMailboxes : public testing::MailRigTest {};

// Both mailboxes get the same pair of senders, one friend of each user. For the first user the
// mail of friend-of-users[0] stays and that of friend-of-users[1] is spam; for the second it is
// the other way round, so swapped lists or mailboxes would show.
TEST_F(TwoMailboxes, EachInstanceFiltersItsOwnMailboxIntoItsOwnHome) {
  TempProgramFolder program;
  QTemporaryDir homes;
  const testing::MailUser users[] = {user, rig().createUser()};
  testing::CuttingProxy plainPop(rig().popPort(), SIZE_MAX, true);  // the program trusts no test certificate
  // Declared after the program folder, the homes and the proxy, so the processes are destroyed
  // before what they depend on.
  std::vector<std::unique_ptr<ProgramProcess>> instances;
  for (const testing::MailUser& owner : users) {
    const std::string home = homes.path().toStdString() + "/" + owner.name;
    // Everything is written and delivered before the start, so the instance comes up with its
    // account and its friend list in place.
    writeFile(home + "/Grelvane.ini", "POP_SERVER=127.0.0.1:" + std::to_string(plainPop.port()) +
                                          "\r\nALLOW_PLAIN_TEXT=TRUE\r\nPOP_ACCOUNT=" + owner.name +
                                          "\r\nPOP_PASSWORD=" + owner.password + "\r\nTEST_MODE=FALSE\r\n" +
                                          "HTTP_PORT_CFG=" + std::to_string(freeLoopbackPort()) + "\r\n");
    writeFile(home + "/data/friendlist.txt", "friend-of-" + owner.name + "@test.local\r\n");
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    // Mail from the other mailbox's friend is spam here.
    rig().deliver(owner, {testing::MailRig::withCrLf(testing::MailRig::messageText(
                              "friend-of-" + users[0].name + "@test.local", "for " + owner.name)),
                          testing::MailRig::withCrLf(testing::MailRig::messageText(
                              "friend-of-" + users[1].name + "@test.local", "for " + owner.name))});
    instances.push_back(std::make_unique<ProgramProcess>(program, home));
    instances.back()->start();
  }
  for (std::size_t k = 0; k < 2; ++k) {
    ProgramProcess& instance = *instances[k];
    ASSERT_TRUE(instance.waitUntilServing());
    const auto run = instance.command({"--filter-now"});
    // Two messages were delivered: the one that stays counts as "1 msgs", the other as "1 spam".
    EXPECT_EQ(run.standardOutput, "Mail filtered: 1 msgs. 1 spam.\n") << instance.read("Grelvane.log");
    const auto kept = rig().serverMessages(users[k]);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(contains(kept.front().text, "friend-of-" + users[k].name)) << "its own friend stays";
    // QDir::Files without QDir::Hidden leaves out names that begin with a dot, so a draft would
    // not be counted as a spam file.
    const QStringList spam = QDir(QString::fromStdString(homes.path().toStdString() + "/" + users[k].name + "/spam"))
                                 .entryList(QDir::Files);
    ASSERT_EQ(spam.size(), 1) << users[k].name;
    // The text names the mailbox the message was delivered to, which tells this copy from the
    // other user's mail of the same sender.
    EXPECT_TRUE(contains(instance.read("spam/" + spam.front().toStdString()), "for " + users[k].name));
  }
  for (const auto& instance : instances) {
    EXPECT_EQ(instance->command({"--stop"}).exitCode, 0);
    EXPECT_TRUE(instance->waitForExit());
  }
}

// A home that cannot be used is refused before anything starts, with one line that says why.
TEST(HomeOption, AHomeThatCannotBeUsedIsRefused) {
  TempProgramFolder program;
  QTemporaryDir homes;
  const std::string top = homes.path().toStdString();
  QDir().mkpath(QString::fromStdString(top + "/open"));
  ::chmod((top + "/open").c_str(), 0755);
  // The link's target is a private folder that would do as a home, so only the link itself can be
  // the reason for the refusal.
  QDir().mkpath(QString::fromStdString(top + "/real"));
  ::chmod((top + "/real").c_str(), 0700);
  ::symlink((top + "/real").c_str(), (top + "/link").c_str());
  writeFile(top + "/file", "");
  writeFile(top + "/usual/Grelvane.ini", "");  // a home whose lists and SpamBox another home must not take
  // An empty command means a plain start. The error is the part between the fixed opening words
  // and the final full stop.
  struct Case {
    std::string home;
    QStringList command;
    int exitCode;
    std::string error;
  };
  // The exit code depends on the command: for the same missing home --status ends with 1 and
  // --explain with 2. The missing home is tried with commands only, since a plain start would
  // create it.
  const Case cases[] = {
      {top + "/missing", {"--status"}, 1, top + "/missing: No such file or directory"},
      {top + "/missing", {"--explain", "-"}, 2, top + "/missing: No such file or directory"},
      {top + "/open", {}, 1, top + "/open is open to other users"},
      {top + "/open", {"--stop"}, 1, top + "/open is open to other users"},
      {top + "/link", {}, 1, top + "/link is not a folder"},
      {top + "/file", {}, 1, top + "/file is not a folder"},
      {top + "/file/below", {}, 1, top + "/file/below: Not a directory"},
      {top + "/usual/spam", {}, 1, top + "/usual/spam is a folder of the Grelvane home " + top + "/usual"},
      {top + "/usual/data", {"--status"}, 1, top + "/usual/data is a folder of the Grelvane home " + top + "/usual"},
      // the executable's own folder is the usual home even before its first start
      {program.root() + "/spam", {}, 1, program.root() + "/spam is a folder of the Grelvane home " + program.root()},
  };
  for (const Case& c : cases) {
    ProgramProcess named(program, c.home);
    const auto result = named.command(c.command);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.home;
    // A start may have Qt's own notes before it.
    EXPECT_TRUE(endsWith(result.standardError, "\nGrelvane cannot use this home: " + c.error + ".\n") ||
                result.standardError == "Grelvane cannot use this home: " + c.error + ".\n")
        << result.standardError;
    EXPECT_EQ(result.standardOutput, "") << c.home;
  }
  // Checked after the whole table, so a folder left behind by any of the cases is caught here.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(top + "/missing"))) << "a command makes no home";
  EXPECT_TRUE(QDir(QString::fromStdString(top + "/real")).isEmpty()) << "nothing went through the link";
  EXPECT_TRUE(QDir(QString::fromStdString(top + "/open")).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(top + "/usual/spam")));
  EXPECT_FALSE(program.exists("spam"));
}

TEST(HomeOption, WithoutAFolderTheUsageIsPrinted) {
  TempProgramFolder program;
  ProgramProcess process(program);
  // In turn: no value, no value after another option, an empty value, and the option given twice.
  for (const QStringList& arguments : {QStringList{"--home"}, QStringList{"--status", "--home"},
                                       QStringList{"--home="}, QStringList{"--home", "/a", "--home", "/b"}}) {
    const auto result = process.command(arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(contains(result.standardError, "Usage: grelvane [--home DIR] [OPTION]\n"));
  }
  EXPECT_FALSE(program.exists("Grelvane.log")) << "no instance was started";
}

// The first start makes the home and the folders above it, each the user's alone, with the templates copied in.
TEST(HomeOption, TheFirstStartMakesAPrivateHome) {
  TempProgramFolder program;
  QTemporaryDir homes;
  // Two levels are missing, so the start has to create the parent too, and the loop below checks
  // the mode of both.
  const std::string home = homes.path().toStdString() + "/grelvane/box";
  ProgramProcess process(program, home);
  process.start();
  ASSERT_TRUE(process.waitUntilServing());
  for (const std::string& folder : {home, homes.path().toStdString() + "/grelvane"}) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(process.read("data/inbox.htm"), program.read("data/inbox.htm"));
  process.terminate();
  ASSERT_TRUE(process.waitForExit());
}

// Root writes anywhere: the unwritable home is tried by a user of no rights of its own.
TEST(HomeOption, AHomeThatCannotBeWrittenIsRefused) {
  TempProgramFolder program;
  ProgramProcess copied(program);  // puts the executable into the program folder
  QTemporaryDir top;
  const std::string home = top.path().toStdString() + "/home";
  QDir().mkpath(QString::fromStdString(home));
  const bool asRoot = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (asRoot) {
    // The other user must pass through these folders to reach the executable and the home. 0711
    // lets it through without letting it list them.
    for (const std::string& folder : {top.path().toStdString(), program.root(),
                                      QFileInfo(QString::fromStdString(program.root())).path().toStdString()})
      ::chmod(folder.c_str(), 0711);
    // With the home owned by the user that runs the program, the owner's bits decide, and only the
    // missing write bit is left as a reason to refuse.
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  }
  // 0500 lets the owner read and enter but not write, and gives others nothing, so the check for a
  // home open to other users does not answer first.
  ASSERT_EQ(::chmod(home.c_str(), 0500), 0);
  QProcess run;
  run.setProcessEnvironment([&] {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", QString::fromStdString(home));
    // The runtime folder belongs to the user who runs the tests, not to the one the child may
    // become.
    environment.remove("XDG_RUNTIME_DIR");
    return environment;
  }());
  if (asRoot)
    run.setChildProcessModifier([] {
      // The group goes first, because after setuid() the process no longer has the right to change
      // it. Code 125 differs from the expected 1, so a failed switch cannot pass for a refusal.
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
    });
  run.start(QString::fromStdString(program.path("grelvane")), {"--home", QString::fromStdString(home)});
  ASSERT_TRUE(run.waitForFinished(30000));
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_TRUE(contains(run.readAllStandardError().toStdString(),
                       "Grelvane cannot use this home: " + home + " is not writable: Permission denied.\n"));
  EXPECT_TRUE(QDir(QString::fromStdString(home)).isEmpty());
}

}  // namespace
}  // namespace grelvane
