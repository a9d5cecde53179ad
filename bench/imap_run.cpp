// Filter runs over IMAP beside the same runs over POP3, on mailboxes of 10,000 messages of about 2 KB: all spam or
// a tenth spam, live and in test mode, spam removed or moved to a junk folder, on loopback and through a proxy that
// adds 10 ms each way. Each row gives the wall time and the time per message; each IMAP row its ratio to the POP3
// row of the same mailbox, path and mode. Then the time from delivery to removal with the IMAP watch: spam sent
// through the rig's Postfix (delivered by LMTP) while the watch idles, until the run it starts has taken the message
// off the server; the median and the slowest of the trials. The program folder is in memory (tmpfs). Needs the mail
// rig: run bench/run-imap-bench.sh.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/imap_watch.h"
#include "bench_mailbox.h"
#include "delay_proxy.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::MailRig;
using testing::MailUser;

constexpr int kMessages = 10000;

struct Mailbox {
  const char* name;
  int spamEvery;  // 1: all spam; 10: a tenth
};

// A fresh user each time: a live run empties the mailbox, and a junk folder fills.
MailUser filled(const MailRig& rig, const Mailbox& mailbox) {
  const MailUser user = rig.createUser();
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) texts.push_back(bench::messageText(i, i % mailbox.spamEvery == 0, user.address));
  rig.deliver(user, texts);
  rig.serverUidls(user);  // Dovecot builds its index in the first session
  return user;
}

struct Run {
  const char* protocol;  // "POP3" or "IMAP"
  std::string server;
  bool live = true;
  std::string junk = {};  // IMAP: the junk folder; empty: spam is removed
};

struct Figures {
  double seconds = 0;
  std::string summary;
};

Figures filterRun(const MailUser& user, const Run& run) {
  QTemporaryDir root("/dev/shm/grelvane-bench");
  AppState state(bench::programFolder(root));
  Settings& settings = state.settings;
  settings.MAIL_PROTOCOL = run.protocol;
  settings.POP_SERVER = settings.IMAP_SERVER = run.server;
  settings.IMAP_JUNK_FOLDER = run.junk;
  settings.POP_ACCOUNT = user.name;
  settings.POP_PASSWORD = user.password;
  state.ckTestMode.set(!run.live);
  const auto start = Clock::now();
  mailFilter(filterRunScope(state));
  return {std::chrono::duration<double>(Clock::now() - start).count(), testing::loggedMessages(state.log).back()};
}

std::string described(const Run& run) {
  return std::string(run.protocol) + (run.live ? ", live" : ", test mode") +
         (run.junk.empty() ? "" : ", moved to " + run.junk);
}

void printRow(const char* path, const Mailbox& mailbox, const Run& run, const Figures& figures, double popSeconds) {
  const std::string ratio = popSeconds > 0 ? std::to_string(figures.seconds / popSeconds).substr(0, 4) + "x" : "";
  std::printf("%-22s %-13s %-30s %8.2f s %7.3f ms %7s   %s\n", path, mailbox.name, described(run).c_str(),
              figures.seconds, figures.seconds * 1000.0 / kMessages, ratio.c_str(), figures.summary.c_str());
}

// The POP3 run first; each IMAP run is measured against it.
void measure(const MailRig& rig, const char* path, const Mailbox& mailbox, const Run& pop,
             const std::vector<Run>& imapRuns) {
  const Figures popFigures = filterRun(filled(rig, mailbox), pop);
  printRow(path, mailbox, pop, popFigures, 0);
  for (const Run& run : imapRuns)
    printRow(path, mailbox, run, filterRun(filled(rig, mailbox), run), popFigures.seconds);
}

void imapRunFigures(const MailRig& rig) {
  std::printf("%-22s %-13s %-30s %10s %10s %7s   %s\n", "path", "mailbox", "run", "wall", "per msg", "ratio",
              "summary");
  const Mailbox allSpam{"all spam", 1}, tenthSpam{"a tenth spam", 10};
  for (const Mailbox& mailbox : {allSpam, tenthSpam}) {
    measure(rig, "loopback", mailbox, {"POP3", rig.popServer()},
            {{"IMAP", rig.imapServer()}, {"IMAP", rig.imapServer(), true, "Junk"}});
    measure(rig, "loopback", mailbox, {"POP3", rig.popServer(), false}, {{"IMAP", rig.imapServer(), false}});
  }
  bench::DelayProxy popProxy(static_cast<uint16_t>(rig.popPort()), std::chrono::milliseconds(10));
  bench::DelayProxy imapProxy(static_cast<uint16_t>(rig.imapPort()), std::chrono::milliseconds(10));
  const std::string distantPop = "127.0.0.1:" + std::to_string(popProxy.port());
  const std::string distantImap = "127.0.0.1:" + std::to_string(imapProxy.port());
  for (const Mailbox& mailbox : {allSpam, tenthSpam})
    measure(rig, "proxy, 10 ms each way", mailbox, {"POP3", distantPop}, {{"IMAP", distantImap}});
}

constexpr int kTrials = 20;

// The seconds from each delivery to the removal, sorted.
std::vector<double> pushTimes(const MailRig& rig, const std::string& server) {
  const testing::MailUser user = rig.createUser();
  QTemporaryDir root("/dev/shm/grelvane-bench");
  AppState state(bench::programFolder(root));
  state.settings.MAIL_PROTOCOL = "IMAP";
  state.settings.IMAP_SERVER = server;
  state.settings.POP_ACCOUNT = user.name;
  state.settings.POP_PASSWORD = user.password;
  state.ckTestMode.set(false);
  connectFilterRun(state);
  ImapWatch watch(state);
  state.ckActive.set(true);
  std::vector<double> times;
  if (!testing::runEventsUntil([&] { return !state.watchStatus().empty(); })) return times;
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

void printPushRow(const char* path, const std::vector<double>& times) {
  if (times.empty()) return (void)std::printf("%-24s no removal seen\n", path);
  std::printf("%-24s %3zu trials   median %6.3f s   slowest %6.3f s\n", path, times.size(),
              times[times.size() / 2], times.back());
}

void pushFigures(const MailRig& rig) {
  std::printf("\nDelivery (SMTP, then LMTP) to removal by the run the IMAP watch starts\n");
  printPushRow("loopback", pushTimes(rig, rig.imapServer()));
  bench::DelayProxy proxy(static_cast<uint16_t>(rig.imapPort()), std::chrono::milliseconds(10));
  printPushRow("proxy, 10 ms each way", pushTimes(rig, "127.0.0.1:" + std::to_string(proxy.port())));
}

}  // namespace
}  // namespace grelvane

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  std::string problem;
  const auto rig = grelvane::testing::MailRig::fromEnvironment(&problem);
  if (!rig) {
    std::printf("IMAP runs skipped: %s (bench/run-imap-bench.sh starts the mail rig)\n", problem.c_str());
    return 1;
  }
  rig->trustCertificate();
  grelvane::imapRunFigures(*rig);
  grelvane::pushFigures(*rig);
  return 0;
}
