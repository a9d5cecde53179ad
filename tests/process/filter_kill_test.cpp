// Filter runs against the rig's Dovecot killed with SIGKILL, whose line is cut at random moments, or whose
// program is closed while they run: nothing may be lost, and the next run takes the folder over from the one before.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "filter/cutting_proxy.h"
#include "filter/mail_filter.h"
#include "support/loopback_socket.h"
#include "support/mail_rig.h"
#include "support/program_process.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::MailRig;

constexpr std::size_t kWaiting = 300;  // messages on the server when a run starts
constexpr int kKills = 24;

class InterruptedRunTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    program.write("data/friendlist.txt", "friend.invalid\r\n");
    program.write("data/subjectlist.txt", "no such subject\r\n");
    program.write("data/enemylist.txt", "");
  }

  // Spam of different sizes, some with lines that need dot-stuffing, until the server holds kWaiting messages.
  void topUp() {
    std::vector<std::string> texts;
    for (std::size_t waiting = rig().serverUidls(user).size(); waiting < kWaiting; ++waiting) {
      const std::string n = std::to_string(delivered.size());
      const std::string body = "Message " + n + ".\n.\n..two dots\n" + std::string(delivered.size() % 7 * 900, 'x');
      texts.push_back(MailRig::withCrLf(MailRig::messageText("Spammer <s@spam.invalid>", "Offer " + n, body + "\n")));
      delivered.insert(texts.back());
    }
    rig().deliver(user, texts);
  }

  std::unique_ptr<QProcess> startRun() { return startRun(rig().popServer()); }
  std::unique_ptr<QProcess> startRun(const std::string& server) {
    auto run = std::make_unique<QProcess>();
    run->setProgram(GRELVANE_FILTER_RUN_CHILD);
    run->setArguments({QString::fromStdString(program.root()), QString::fromStdString(server),
                       QString::fromStdString(user.name), QString::fromStdString(user.password),
                       QString::fromStdString(rig().caCertificatePath())});
    run->start();
    EXPECT_TRUE(run->waitForStarted());
    return run;
  }

  // Every message delivered is on the server or in a spam file (its text and CR LF), byte for byte. Returns the
  // bytes of the messages on the server.
  std::size_t expectNothingLost(const std::string& moment) {
    std::set<std::string> kept;
    std::size_t serverBytes = 0;
    for (const auto& message : rig().serverMessages(user)) {
      kept.insert(message.text);
      serverBytes += message.text.size();
    }
    for (const auto& entry : std::filesystem::directory_iterator(program.path("spam"))) {
      const std::string text = program.read("spam/" + entry.path().filename().string());
      if (text.ends_with("\r\n")) kept.insert(text.substr(0, text.size() - 2));
    }
    const auto isLost = [&kept](const std::string& text) { return kept.count(text) == 0; };
    const auto lost = std::count_if(delivered.begin(), delivered.end(), isLost);
    EXPECT_EQ(lost, 0) << moment << ": messages neither on the server nor in a spam file";
    return serverBytes;
  }

  testing::TempProgramFolder program;
  std::set<std::string> delivered;
};

TEST_F(InterruptedRunTest, KilledRunsLoseNothingAndTheNextRunTakesTheFolderOver) {
  topUp();
  QElapsedTimer clock;
  clock.start();
  const std::unique_ptr<QProcess> calibration = startRun();
  ASSERT_TRUE(calibration->waitForFinished(60000));
  ASSERT_EQ(calibration->exitCode(), 0);
  const int wholeRunMs = static_cast<int>(clock.elapsed());
  expectNothingLost("after a whole run");

  std::mt19937 random(12);  // fixed moments, so a failure can be repeated
  std::uniform_int_distribution<int> moment(0, wholeRunMs);
  for (int kill = 0; kill < kKills; ++kill) {
    topUp();
    const std::unique_ptr<QProcess> run = startRun();
    const int afterMs = moment(random);
    QThread::msleep(static_cast<unsigned long>(afterMs));
    run->kill();
    ASSERT_TRUE(run->waitForFinished(10000));
    // A run that ended before the kill must have taken the lock of the one killed before it.
    if (run->exitStatus() == QProcess::NormalExit) {
      ASSERT_EQ(run->exitCode(), 0) << "kill " << kill;
    }
    expectNothingLost("kill " + std::to_string(kill) + " after " + std::to_string(afterMs) + " ms");
    if (HasFailure()) return;
  }

  topUp();
  const std::unique_ptr<QProcess> last = startRun();
  ASSERT_TRUE(last->waitForFinished(60000));
  EXPECT_EQ(last->exitCode(), 0) << "the lock of the killed run is taken over";
  EXPECT_TRUE(rig().serverUidls(user).empty()) << "the run to the end copied and deleted every message";
  expectNothingLost("after the last run");
  for (const std::string folder : {"", "data", "spam"})
    for (const auto& entry : std::filesystem::directory_iterator(program.path(folder)))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".draft-")) << "left behind: " << entry.path();
}

TEST_F(InterruptedRunTest, LinesCutAtRandomBytesLoseNothing) {
  std::mt19937 random(34);
  for (int cut = 0; cut < 20; ++cut) {
    topUp();
    const std::size_t serverBytes = expectNothingLost("before cut " + std::to_string(cut));
    const std::size_t cutAfter = std::uniform_int_distribution<std::size_t>(0, serverBytes)(random);
    testing::CuttingProxy proxy(rig().popPort(), cutAfter);
    const std::unique_ptr<QProcess> run = startRun(rig().host() + ":" + std::to_string(proxy.port()));
    ASSERT_TRUE(run->waitForFinished(60000));
    EXPECT_EQ(run->exitCode(), 0) << "a cut line ends the run, not the program";
    EXPECT_EQ(proxy.cuts(), 1) << "the line was cut after " << cutAfter << " of about " << serverBytes << " bytes";
    expectNothingLost("cut " + std::to_string(cut) + " after " + std::to_string(cutAfter) + " bytes");
    if (HasFailure()) return;
  }
}

// Over IMAP too: the spam leaves the folder by UID only after the run's files are synced, so a cut anywhere leaves
// every message on the server or in the SpamBox.
TEST_F(InterruptedRunTest, LinesCutAtRandomBytesLoseNothingOverImap) {
  std::mt19937 random(56);
  for (int cut = 0; cut < 20; ++cut) {
    topUp();
    const std::size_t serverBytes = expectNothingLost("before cut " + std::to_string(cut));
    const std::size_t cutAfter = std::uniform_int_distribution<std::size_t>(0, serverBytes)(random);
    testing::CuttingProxy proxy(rig().imapPort(), cutAfter);
    const std::unique_ptr<QProcess> run = startRun("imap:" + rig().host() + ":" + std::to_string(proxy.port()));
    ASSERT_TRUE(run->waitForFinished(60000));
    EXPECT_EQ(run->exitCode(), 0) << "a cut line ends the run, not the program";
    EXPECT_EQ(proxy.cuts(), 1) << "the line was cut after " << cutAfter << " of about " << serverBytes << " bytes";
    expectNothingLost("cut " + std::to_string(cut) + " after " + std::to_string(cutAfter) + " bytes");
    if (HasFailure()) return;
  }
}

// Sends a request and reads its answer until the listener closes the connection (`wait` false: sends only and
// leaves the connection open, for an answer that comes when the run ends).
std::string httpRequest(uint16_t port, const std::string& request, bool wait = true) {
  const int fd = testing::connectToLoopback(port);
  if (fd < 0) return {};
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; wait && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  if (wait) ::close(fd);
  return answer;
}

// The program closed in the middle of its run (SIGTERM, --stop, UNLOADME): the run stops at its next step, the
// session ends without QUIT, the settings are saved, the program ends within 10 s, and nothing is lost.
TEST_F(InterruptedRunTest, ClosingTheProgramDuringARunLosesNothingAndEndsInTime) {
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));
  testing::CuttingProxy plain(rig().popPort(), SIZE_MAX, true);
  for (const char* trigger : {"SIGTERM", "--stop", "UNLOADME"}) {
    SCOPED_TRACE(trigger);
    topUp();
    program.write("Grelvane.log", "");
    program.write("Grelvane.ini", "POP_SERVER=" + rig().host() + ":" + std::to_string(plain.port()) +
                                      "\r\nPOP_ACCOUNT=" + user.name + "\r\nPOP_PASSWORD=" + user.password +
                                      "\r\nTEST_MODE=FALSE\r\nALLOW_PLAIN_TEXT=TRUE\r\nHTTP_PORT_CFG=" +
                                      std::to_string(port) + "\r\n");
    testing::ProgramProcess grelvane(program);
    grelvane.start();
    ASSERT_TRUE(grelvane.waitUntilServing());
    port = grelvane.webPort();
    ASSERT_NE(port, 0);
    const std::string login = httpRequest(port, "POST /login.cgi HTTP/1.1\r\nContent-Length: " +
                                                    std::to_string(std::string("POP_ACCOUNT=&POP_PASSWORD=").size() +
                                                                   user.name.size() + user.password.size()) +
                                                    "\r\n\r\nPOP_ACCOUNT=" + user.name + "&POP_PASSWORD=" + user.password);
    std::smatch session;
    ASSERT_TRUE(std::regex_search(login, session, std::regex("s=([A-Z]{64})"))) << login;
    httpRequest(port, "GET /mailfilter.cgi?s=" + session[1].str() + " HTTP/1.1\r\n\r\n", false);
    ASSERT_TRUE(grelvane.waitForLog("] Removing spam from ")) << "the run is under way\n" << login << "\n" << program.read("Grelvane.log");

    QElapsedTimer clock;
    clock.start();
    if (std::string(trigger) == "SIGTERM") grelvane.terminate();
    else if (std::string(trigger) == "--stop") EXPECT_EQ(grelvane.command({"--stop"}).standardOutput, "Grelvane is closing.\n");
    else httpRequest(port, "GET /unloadme?s=" + session[1].str() + " HTTP/1.1\r\n\r\n", false);
    ASSERT_TRUE(grelvane.waitForExit(10000)) << "still running 10 s after " << trigger;
    const qint64 closedMs = clock.elapsed();
    EXPECT_EQ(grelvane.exitCode(), 0);
    const std::string log = program.read("Grelvane.log");
    const std::size_t stopped = log.find("] " + kRunStoppedLine + "\r\n"), ended = log.find("] Mail filtered: ");
    std::printf("%s during a run of %zu messages: the program ended after %lld ms; the run %s\n", trigger, kWaiting,
                static_cast<long long>(closedMs), stopped != std::string::npos ? "stopped" : "had ended");
    EXPECT_TRUE(stopped != std::string::npos || ended != std::string::npos) << log;
    EXPECT_LT(std::min(stopped, ended), log.find("] ***Closing Grelvane***\r\n")) << log;
    EXPECT_NE(program.read("Grelvane.ini").find("POP_PASSWORD=dp1:"), std::string::npos) << "the settings were saved";
    expectNothingLost(std::string("closed by ") + trigger);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace grelvane
