// Time from delivery to removal with the IMAP watch: spam sent through the rig's Postfix (delivered by LMTP) while
// the watch idles, and the time until the filter run it starts has taken the message off the server, on loopback
// and through a proxy that adds 10 ms each way. Prints the median and the slowest of the trials. Needs the mail rig:
// run bench/run-imap-bench.sh.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/imap_watch.h"
#include "delay_proxy.h"
#include "support/event_wait.h"
#include "support/mail_rig.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::MailRig;

constexpr int kTrials = 20;

// The seconds from each delivery to the removal, sorted.
std::vector<double> pushTimes(const MailRig& rig, const std::string& server) {
  const testing::MailUser user = rig.createUser();
  QTemporaryDir root("/dev/shm/grelvane-bench");
  QDir().mkpath(root.filePath("data"));
  QDir().mkpath(root.filePath("spam"));
  std::ofstream(root.filePath("data/friendlist.txt").toStdString()) << "friend.example\r\n";
  std::ofstream(root.filePath("data/subjectlist.txt").toStdString());
  std::ofstream(root.filePath("data/enemylist.txt").toStdString());
  AppState state(root.path().toStdString());
  state.settings.MAIL_PROTOCOL = "IMAP";
  state.settings.IMAP_SERVER = server;
  state.settings.POP_ACCOUNT = user.name;
  state.settings.POP_PASSWORD = user.password;
  state.ckTestMode.set(false);
  connectFilterRun(state);
  ImapWatch watch(state);
  state.ckActive.set(true);
  std::vector<double> times;
  if (!testing::runEventsUntil([&] { return !state.watchStatus.empty(); })) return times;
  for (int trial = 0; trial < kTrials; ++trial) {
    const auto start = Clock::now();
    rig.sendMail("s@junk.example", user.address, MailRig::messageText("s@junk.example", "Offer"));
    const auto removed = [&] { return rig.folderMessageCount(user, "INBOX") == 0 && !state.runUnderWay(); };
    if (!testing::runEventsUntil(removed, 30000)) break;
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

void printRow(const char* path, const std::vector<double>& times) {
  if (times.empty()) return (void)std::printf("%-24s no removal seen\n", path);
  std::printf("%-24s %3zu trials   median %6.3f s   slowest %6.3f s\n", path, times.size(),
              times[times.size() / 2], times.back());
}

}  // namespace
}  // namespace grelvane

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  std::string problem;
  const auto rig = grelvane::testing::MailRig::fromEnvironment(&problem);
  if (!rig) {
    std::printf("IMAP push skipped: %s (bench/run-imap-bench.sh starts the mail rig)\n", problem.c_str());
    return 1;
  }
  rig->trustCertificate();
  std::printf("Delivery (SMTP, then LMTP) to removal by the run the IMAP watch starts\n");
  grelvane::printRow("loopback", grelvane::pushTimes(*rig, rig->imapServer()));
  grelvane::bench::DelayProxy proxy(static_cast<uint16_t>(rig->imapPort()), std::chrono::milliseconds(10));
  const std::string distant = "127.0.0.1:" + std::to_string(proxy.port());
  grelvane::printRow("proxy, 10 ms each way", grelvane::pushTimes(*rig, distant));
  return 0;
}
