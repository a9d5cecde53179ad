/*
 * Starts the program in a fresh folder for each test and checks what a start, a refused start, a
 * stop signal or a kill leaves behind in the log, the settings file, the lock file and the drafts.
 * A test lays out the folder, starts the process and waits for a sign of progress, such as a log
 * line or the lock, before it acts. What the closing path writes is read only after waitForExit(),
 * since the save and the last log lines come during the shutdown.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/default_settings.h"
#include "support/program_process.h"

namespace grelvane {
namespace {

using testing::ProgramProcess;
using testing::TempProgramFolder;

// The size comparison guards the subtraction after it, which would wrap around for a text shorter
// than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Written by an instance that really ran and closes; its absence from a log shows that only a
// refused start ended there.
const std::string kClosingLines = "] ***Closing Grelvane***\r\n";
// Ends the log after a normal close and after a refused start alike, so it proves a finished
// shutdown but not which kind.
const std::string kLastLine = "] ************************\r\n";

// The settings file is there to edit from the first start on, not only after the first stop.
TEST(ProgramStart, AnEmptyFolderIsPreparedTheSettingsFileWrittenAtOnceAndClosingSavesEverySetting) {
  TempProgramFolder folder;
  ProgramProcess program(folder);
  program.start();
  ASSERT_TRUE(program.waitUntilStarted());
  EXPECT_TRUE(program.waitForLog("Creating spam subdirectory..."));
  // The file must be there while the program still runs; after the stop below, the closing save
  // could have made it.
  ASSERT_TRUE(program.waitForFile("Grelvane.ini"));
  EXPECT_EQ(folder.read("Grelvane.ini"), testing::kDefaultSettingsFile);
  EXPECT_TRUE(folder.exists("spam"));
  for (const char* list : {"data/friendlist.txt", "data/subjectlist.txt", "data/enemylist.txt"}) {
    EXPECT_TRUE(folder.exists(list)) << list;
    EXPECT_EQ(folder.read(list), "") << list;
  }
  program.terminate();
  ASSERT_TRUE(program.waitForExit());
  EXPECT_EQ(program.exitCode(), 0);
  const std::string log = folder.read("Grelvane.log");
  EXPECT_NE(log.find(kClosingLines), std::string::npos);
  EXPECT_TRUE(endsWith(log, kLastLine));
  // Saving untouched defaults gives the same bytes as the first write, so a start and stop change
  // nothing in the file.
  EXPECT_EQ(folder.read("Grelvane.ini"), testing::kDefaultSettingsFile);
}

// Traces each line through reading and saving: check_min = 5 is found despite its small letters
// and raised to 10, the spaces around pop.test go, 7.9 is cut to 7, true becomes TRUE, and yes
// does not count as true, so test mode is off. MAX_LINK_SIZE, absent from the file, is added as
// 150.
TEST(ProgramStart, AHandWrittenSettingsFileIsReadAndSavedBackProtected) {
  TempProgramFolder folder;
  folder.write("data/friendlist.txt", "friend@test\r\n");
  folder.write("Grelvane.ini",
               "# my settings\r\ncheck_min = 5\r\nPOP_SERVER =  pop.test  \r\nPOP_PASSWORD=hunter2 secret\r\n"
               "MAX_LINK_SIZE_ON=FALSE\r\nMESSAGES_PER_PAGE=7.9\r\nACTIVATE_START=true\r\nTEST_MODE=yes\r\n");
  ProgramProcess program(folder);
  program.start();
  ASSERT_TRUE(program.waitUntilStarted());
  EXPECT_TRUE(program.waitForLog("Test mode off"));
  EXPECT_TRUE(program.waitForLog("Automatic mail filtering on"));
  EXPECT_EQ(folder.read("data/friendlist.txt"), "friend@test\r\n");  // an existing list is never truncated
  program.terminate();
  ASSERT_TRUE(program.waitForExit());
  const std::string saved = folder.read("Grelvane.ini");
  for (const char* line : {"CHECK_MIN=10\r\n", "POP_SERVER=pop.test\r\n", "MAX_LINK_SIZE=150\r\n",
                           "MAX_LINK_SIZE_ON=FALSE\r\n", "MESSAGES_PER_PAGE=7\r\n", "ACTIVATE_START=TRUE\r\n",
                           "TEST_MODE=FALSE\r\n", "POP_PASSWORD=dp1:"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  // The password is saved behind the dp1: prefix, so no part of its plain text may remain.
  EXPECT_EQ(saved.find("hunter2"), std::string::npos);
  // The save writes the file anew from the settings in memory, so a user's own comment lines are
  // lost.
  EXPECT_EQ(saved.find("# my settings"), std::string::npos);
}

TEST(ProgramStart, ASecondInstanceWarnsWaitsAndLeavesTheSettingsAlone) {
  TempProgramFolder folder;
  ProgramProcess first(folder);
  first.start();
  ASSERT_TRUE(first.waitUntilStarted());
  ASSERT_TRUE(first.waitForFile("Grelvane.ini"));  // the first start's own, which the line below replaces
  // A marker that neither instance has loaded: if the second one saved anything on its way out,
  // this line would be gone.
  folder.write("Grelvane.ini", "EMAIL_ADDRESS=me@test\r\n");

  ProgramProcess second(folder);
  // Started before the process, so the measured time also includes its launch. The lower bound of
  // 4500 ms sits half a second under the announced wait.
  QElapsedTimer clock;
  clock.start();
  second.start();
  ASSERT_TRUE(second.waitForLog("] ***Grelvane is already running! This instance will terminate in 5 seconds.\r\n"));
  EXPECT_NE(folder.read("Grelvane.log").find("]  \r\n["), std::string::npos);  // the blank line before it
  ASSERT_TRUE(second.waitForExit(15000));
  EXPECT_GE(clock.elapsed(), 4500);  // it waits its five seconds before it goes
  EXPECT_EQ(folder.read("Grelvane.ini"), "EMAIL_ADDRESS=me@test\r\n");
  const std::string log = folder.read("Grelvane.log");
  EXPECT_NE(log.find("] ***Closing this instance of Grelvane; it did not start***\r\n"), std::string::npos);
  EXPECT_TRUE(endsWith(log, kLastLine));
  EXPECT_EQ(log.find(kClosingLines), std::string::npos);  // nothing says the running one closed

  first.terminate();  // the first one was still running all along, and saves the settings it holds
  ASSERT_TRUE(first.waitForExit());
  // rfind() with position 0 can match only at the very start, which makes it a prefix test. The
  // address is empty again because the first instance saves what it read at its start, over the
  // edit made meanwhile.
  EXPECT_EQ(folder.read("Grelvane.ini").rfind("EMAIL_ADDRESS=\r\nSMTP_SERVER=\r\n", 0), 0u);
}

// Waits until the lock file names the process as its holder.
bool holdsTheLock(const TempProgramFolder& folder, qint64 pid) {
  QElapsedTimer clock;
  clock.start();
  // The line end is part of the comparison: without it, process 123 would be taken for the holder
  // in a file that says 1234.
  const std::string owner = std::to_string(pid) + "\n";
  // Polls every 20 ms for up to 10 seconds, since the lock is taken some time after the process
  // starts.
  while (folder.read("grelvane.lock").rfind(owner, 0) != 0) {
    if (clock.elapsed() > 10000) return false;
    QThread::msleep(20);
  }
  return true;
}

// The kill must wait until the lock is held; earlier, there would be no lock file to take over. A
// killed process runs no closing path, so the file stays and names a dead process, which the next
// start must not take for a running instance.
TEST(ProgramStart, TakesOverTheLockAndRemovesTheDraftsOfAKilledInstance) {
  TempProgramFolder folder;
  ProgramProcess crashed(folder);
  crashed.start();
  ASSERT_TRUE(holdsTheLock(folder, crashed.processId()));
  crashed.kill();
  ASSERT_TRUE(folder.exists("grelvane.lock"));
  // What the killed instance was writing when it died.
  for (const char* draft : {".draft-Ab12Cd", "data/.draft-0x9Yzq", "spam/.draft-Kp3sT1"}) folder.write(draft, "half");
  // Begins like a draft, but the drafts above have six letters or digits after the hyphen and
  // nothing more. The cleanup must not go by the prefix alone.
  folder.write("spam/.draft-notours.txt", "a spam file of its own");

  ProgramProcess next(folder);
  next.start();
  EXPECT_TRUE(holdsTheLock(folder, next.processId()));
  ASSERT_TRUE(next.waitUntilServing()) << "the drafts go once the lock is held, before the start ends";
  for (const char* draft : {".draft-Ab12Cd", "data/.draft-0x9Yzq", "spam/.draft-Kp3sT1"})
    EXPECT_FALSE(folder.exists(draft)) << draft;
  EXPECT_TRUE(folder.exists("spam/.draft-notours.txt"));
  next.terminate();
  ASSERT_TRUE(next.waitForExit());
  EXPECT_EQ(folder.read("Grelvane.log").find("already running"), std::string::npos);
  // A normal stop removes the lock file, unlike the kill above, which left it in place.
  EXPECT_FALSE(folder.exists("grelvane.lock"));
}

// A lock that cannot be written and a lock held by another are different failures: the log must
// give the system's reason and path here, and must not speak of a running instance.
TEST(ProgramStart, ALockFileThatCannotBeWrittenIsNamedNotTakenForASecondInstance) {
  TempProgramFolder folder;
  QDir().mkpath(QString::fromStdString(folder.path("grelvane.lock")));  // open() fails on it, even for root
  ProgramProcess program(folder);
  program.start();
  // The reason is built with strerror(), so the expected text follows the C library's own wording
  // for EISDIR.
  ASSERT_TRUE(program.waitForLog("**Cannot write the lock file " + folder.path("grelvane.lock") + ": " +
                                 std::strerror(EISDIR) + ". This instance will terminate in 5 seconds."));
  ASSERT_TRUE(program.waitForExit(15000));
  EXPECT_EQ(folder.read("Grelvane.log").find("already running"), std::string::npos);
  EXPECT_FALSE(folder.exists("Grelvane.ini")) << "ends as a second instance does, without a save";
}

// lstat() looks at the path itself and does not follow a symbolic link. The mask keeps the
// permission bits with setuid, setgid and sticky and drops the file type; a path that does not
// exist gives 0, because status starts zeroed.
mode_t modeOf(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The settings file and the key folder are left too open on purpose, to show that the start
// tightens what it finds and not only what it creates.
TEST(ProgramStart, KeepsItsFilesToTheUserAndLeavesNoCoreDump) {
  TempProgramFolder folder;
  folder.write("Grelvane.ini", "POP_PASSWORD=hunter2\r\n");
  ::chmod(folder.path("Grelvane.ini").c_str(), 0644);
  const std::string keyFolder = folder.configHome() + "/grelvane";
  QDir().mkpath(QString::fromStdString(keyFolder));
  ::chmod(keyFolder.c_str(), 0755);
  ProgramProcess program(folder);
  // A child inherits the umask, so it is cleared just for the start and put back at once, before
  // the test makes files of its own. With 0 the system masks nothing, and private modes have to
  // come from the program.
  const mode_t previous = ::umask(0);  // the worst a user may have set
  program.start();
  ::umask(previous);
  // The modes are checked as soon as the lock names its holder, so the tightening has to be done
  // by then.
  ASSERT_TRUE(holdsTheLock(folder, program.processId()));
  EXPECT_EQ(modeOf(folder.path("Grelvane.ini")), 0600u) << "tightened at start";
  EXPECT_EQ(modeOf(keyFolder), 0700u) << "tightened at start";
  // Linux lists the limits of a process here. The two zeros are the soft and the hard limit; with
  // the hard one at 0 too, a process without privileges cannot raise it again.
  std::ifstream limits("/proc/" + std::to_string(program.processId()) + "/limits");
  const std::string limitsText(std::istreambuf_iterator<char>(limits), {});
  EXPECT_NE(limitsText.find("Max core file size        0                    0"), std::string::npos) << limitsText;
  program.terminate();
  ASSERT_TRUE(program.waitForExit());

  // 077 keeps the bits of the group and of others: 0644 would leave 044, while 0600 and 0700 leave
  // 0.
  for (const char* made : {"spam", "data/friendlist.txt", "Grelvane.log", "Grelvane.ini"})
    EXPECT_EQ(modeOf(folder.path(made)) & 077, 0u) << made;
  EXPECT_EQ(modeOf(folder.path("spam")), 0700u);
  EXPECT_EQ(modeOf(keyFolder + "/protection.key"), 0600u);
}

TEST(ProgramStart, EachStopSignalRunsTheClosingPathAndTheStartIsLogged) {
  // false sends SIGTERM and true SIGINT, each to a new process in a new folder, so the second
  // round cannot pass on the first one's log.
  for (const bool interrupt : {false, true}) {
    TempProgramFolder folder;
    folder.write("Grelvane.ini", "EMAIL_ADDRESS=me@test\r\nCHECK_MIN=45\r\n");
    ProgramProcess program(folder);
    program.start();
    ASSERT_TRUE(program.waitUntilStarted());
    // Taken while the process runs, since the log line with this number is compared after its end.
    const std::string processId = std::to_string(program.processId());
    interrupt ? program.interrupt() : program.terminate();
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitCode(), 0);
    const std::string log = folder.read("Grelvane.log");
    EXPECT_NE(log.find("] ***Grelvane started: version 1.0.0, process " + processId + "***\r\n"), std::string::npos);
    EXPECT_NE(log.find(kClosingLines), std::string::npos) << (interrupt ? "SIGINT" : "SIGTERM");
    EXPECT_TRUE(endsWith(log, kLastLine));
    const std::string saved = folder.read("Grelvane.ini");
    EXPECT_EQ(saved.rfind("EMAIL_ADDRESS=me@test\r\n", 0), 0u);
    // SESSION_MIN was not in the file written above; that it follows CHECK_MIN=45 shows a full
    // save, with the default filled in beside the value read.
    EXPECT_NE(saved.find("CHECK_MIN=45\r\nSESSION_MIN=30\r\n"), std::string::npos);
  }
}

// Without a window, what the log window would show goes to standard output, for a service's journal.
TEST(ProgramStart, HeadlessTheLogWindowTextGoesToStandardOutput) {
  TempProgramFolder folder;
  ProgramProcess program(folder);
  program.start();
  ASSERT_TRUE(program.waitForLog("Creating spam subdirectory..."));
  ASSERT_TRUE(program.waitUntilStarted());
  program.terminate();
  ASSERT_TRUE(program.waitForExit());
  const std::string out = program.standardOutput();
  // The search for the address begins at this position, so it must be printed after the start
  // line. Standard output ends its lines with \n alone, where the log file has \r\n.
  const std::size_t start = out.find("Grelvane started: ");
  ASSERT_NE(start, std::string::npos) << out;
  EXPECT_NE(out.find("To access on this computer, open a webbrowser and use the address: http://", start),
            std::string::npos);
  EXPECT_NE(out.find("] Creating spam subdirectory...\n"), std::string::npos);
  EXPECT_NE(out.find("] ***Closing Grelvane***\n"), std::string::npos);
  EXPECT_TRUE(endsWith(out, "] ************************\n"));
  EXPECT_EQ(out.find('\r'), std::string::npos) << "a carriage return makes the journal show a line as binary data";
}

TEST(ProgramStart, AMissingTemplateEndsTheProgramAfterTheMessageAndTheSave) {
  TempProgramFolder folder;
  QFile::remove(QString::fromStdString(folder.path("data/top.inc")));
  ProgramProcess program(folder);
  program.start();
  // No signal is sent: the program has to end by itself once the template is found missing.
  ASSERT_TRUE(program.waitForExit());
  EXPECT_NE(program.standardError().find("Missing installation files. Please reinstall."), std::string::npos);
  const std::string log = folder.read("Grelvane.log");
  EXPECT_NE(log.find("] Message: Missing installation files. Please reinstall.\r\n"), std::string::npos);
  EXPECT_TRUE(endsWith(log, kLastLine));
  // This failure comes with the lock held, so the settings are saved on the way out, unlike a
  // start that never got the lock.
  EXPECT_TRUE(folder.exists("Grelvane.ini"));
}

TEST(ProgramStart, AFileNamedSpamIsLeftAlone) {
  TempProgramFolder folder;
  // A plain file holds the name the folder needs. The start must go on without the folder, and
  // neither replace the file nor log that it created one.
  folder.write("spam", "not a folder");
  ProgramProcess program(folder);
  program.start();
  ASSERT_TRUE(program.waitUntilStarted());
  program.terminate();
  ASSERT_TRUE(program.waitForExit());
  EXPECT_EQ(folder.read("spam"), "not a folder");
  EXPECT_EQ(folder.read("Grelvane.log").find("Creating spam subdirectory"), std::string::npos);
}

}  // namespace
}  // namespace grelvane
