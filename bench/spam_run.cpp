// Spam-heavy filter runs against the rig's Dovecot: 10,000 messages of about 2 KB, all spam or a tenth spam, live
// and in test mode, pipelined and one command at a time, on loopback and through a proxy that adds 10 ms each way;
// beside them the header listing of the same mailbox, and, when a display is open, the same run with the main
// window showing the log. Each row gives the wall time and the peak RSS of this process during the run (which
// holds the benchmark's own data as well). The program folder is in memory (tmpfs) unless a row says "on disk":
// there the spam files' way to the disk weighs in. Then the floor: the all-spam run against the header listing and
// against the server's own share of the run, and the peak memory of the program in a desktop run, in a process of
// its own. Needs the mail rig: run bench/run-filter-bench.sh.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/gui/main_window.h"
#include "bench_mailbox.h"
#include "delay_proxy.h"
#include "mail/mail_client.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::MailRig;
using testing::MailUser;

constexpr int kMessages = 10000;
constexpr int kDistantOneAtATime = 200;  // one command at a time through the proxy costs two round trips each

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The peak resident set since the last reset, in MB.
double peakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Mailbox {
  const char* name;
  int messages;
  int spamEvery;  // 1: all spam; 10: a tenth
};

void fill(const MailRig& rig, const MailUser& user, const Mailbox& mailbox) {
  rig.resetMailbox(user);
  std::vector<std::string> texts;
  for (int i = 0; i < mailbox.messages; ++i) texts.push_back(bench::messageText(i, i % mailbox.spamEvery == 0, user.address));
  rig.deliver(user, texts);
  rig.serverUidls(user);  // Dovecot builds its index in the first session
}

struct Run {
  std::string server;
  bool pipelined = true;
  bool live = true;
  bool window = false;
  bool onDisk = false;  // the program folder on the disk, else in memory (tmpfs), which leaves the mail path alone
  bool progress = true;   // the run reports its progress to the status line and the icon's tip
  bool onWorker = false;  // as the program runs it: on the mail worker, the event loop showing lines and progress
};

struct Figures {
  double seconds = 0, peakMb = 0;
  std::string summary;
};

// Posts the run as the Filter Mail button does and runs the event loop until it has ended.
void runOnTheMailWorker(AppState& state, const PopMailboxOpener& open, bool progress) {
  bool ended = false;
  state.runFilter = [&state, &open, progress](AppState::RunFinished finished) {
    FilterRunScope scope = filterRunScope(state, std::move(finished));
    if (!progress) scope.showProgress = {};
    state.mailWorker.post([scope = std::move(scope), &open] { mailFilter(scope, open); });
  };
  state.filterOnRequest([&ended] { ended = true; });
  while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Figures filterRun(const MailUser& user, const Run& run) {
  QTemporaryDir root(run.onDisk ? QDir::tempPath() + "/grelvane-bench" : "/dev/shm/grelvane-bench");
  AppState state(bench::programFolder(root));
  state.settings.POP_SERVER = run.server;
  state.settings.POP_ACCOUNT = user.name;
  state.settings.POP_PASSWORD = user.password;
  state.ckTestMode.set(!run.live);
  std::unique_ptr<MainWindow> window;
  if (run.window) {
    window = std::make_unique<MainWindow>(state);
    state.setFace(window.get());
    window->show();
    QApplication::processEvents();
  }
  const PopMailboxOpener open = [&run](const Settings& settings, int16_t timeout) {
    auto client = mailClientFor(settings, timeout, MailServices{});
    client->popPipelining = run.pipelined;
    return popMailboxOver(std::move(client));
  };
  resetPeakRss();
  const auto start = Clock::now();
  if (run.onWorker) {
    runOnTheMailWorker(state, open, run.progress);
  } else {
    FilterRunScope scope = filterRunScope(state);
    if (!run.progress) scope.showProgress = {};
    mailFilter(scope, open);
  }
  return {secondsSince(start), peakRssMb(), testing::loggedMessages(state.log).back()};
}

Figures listing(const MailUser& user, const std::string& server) {
  resetPeakRss();
  const auto start = Clock::now();
  MailClient client;
  client.popServer = server;
  client.popAccount = user.name;
  client.popPassword = user.password;
  const bool listed = client.popLogon() && client.listMessages(1);
  return {secondsSince(start), peakRssMb(), listed ? "listed" : "listing FAILED"};
}

// The server's own share of an all-spam run: the same conversation by a client that keeps nothing (the listing,
// a RETR and a DELE of every message, QUIT). No client's run can be faster than this.
double serverShare(const MailUser& user, const std::string& server) {
  const auto start = Clock::now();
  MailClient client;
  client.popServer = server;
  client.popAccount = user.name;
  client.popPassword = user.password;
  std::vector<int> numbers;
  if (!client.popLogon() || !client.listMessagesEach([&](MailMessage&& message) { numbers.push_back(message.number); }))
    return 0;
  client.planFetches(numbers);
  for (const int number : numbers) {
    if (client.fetchNext([](std::string_view) {}).end != Transfer::Done) return 0;
    client.markForDeletion(number);
  }
  return client.popQuit().quitAccepted ? secondsSince(start) : 0;
}

void printRow(const char* path, const Mailbox& mailbox, const std::string& what, const Figures& figures) {
  std::printf("%-24s %-16s %-50s %9.2f s %8.3f ms %8.1f MB   %s\n", path, mailbox.name, what.c_str(), figures.seconds,
              figures.seconds * 1000.0 / mailbox.messages, figures.peakMb, figures.summary.c_str());
}

std::string described(const Run& run) {
  return std::string(run.pipelined ? "pipelined" : "one at a time") + (run.live ? ", live" : ", test mode") +
         (run.window ? ", window" : "") + (run.onDisk ? ", on disk" : "") + (run.progress ? "" : ", no progress") +
         (run.onWorker ? ", mail worker" : "");
}

// Each run on a freshly filled mailbox, since a live run empties it.
void measure(const MailRig& rig, const MailUser& user, const char* path, const Mailbox& mailbox,
             const std::vector<Run>& runs) {
  fill(rig, user, mailbox);
  printRow(path, mailbox, "header listing alone", listing(user, runs.front().server));
  for (const Run& run : runs) {
    fill(rig, user, mailbox);
    printRow(path, mailbox, described(run), filterRun(user, run));
  }
}

const Mailbox allSpam{"all spam", kMessages, 1}, tenthSpam{"a tenth spam", kMessages, 10};
const char* loopback = "loopback";

void printHeading() {
  std::printf("%-24s %-16s %-50s %11s %11s %11s   %s\n", "path", "mailbox", "run", "wall", "per msg", "peak RSS",
              "summary");
}

void desktopFigures(const MailRig& rig, const MailUser& user) {
  if (QGuiApplication::platformName() == "offscreen") {
    std::printf("\nNo display: the runs with the main window are skipped (bench/run-filter-bench.sh uses Xvfb).\n");
    return;
  }
  std::printf("\nThe desktop: the same run with the main window showing the log (%s)\n",
              QGuiApplication::platformName().toStdString().c_str());
  const std::string direct = rig.popServer();
  measure(rig, user, loopback, allSpam, {{direct, true, true, false}, {direct, true, true, true}});
  measure(rig, user, loopback, allSpam, {{direct, true, false, true}});
  // What the status line's progress costs, on the run's own path and with the event loop showing it.
  const Run shown{direct, true, true, true}, onWorker{direct, true, true, true, false, true, true};
  measure(rig, user, loopback, allSpam,
          {shown, {direct, true, true, true, false, false}, onWorker, {direct, true, true, true, false, false, true}});
}

// The floor of a spam-heavy run: an all-spam live run against the header listing of the same mailbox, the program
// folder on the disk and in memory, beside the server's own share of such a run. Each figure is the best of three,
// since the machine may be busy.
constexpr int kFloorTries = 3;

double bestOf(const std::function<double()>& measureOnce) {
  double best = 1e9;
  for (int i = 0; i < kFloorTries; ++i) best = std::min(best, measureOnce());
  return best;
}

void floorFigures(const MailRig& rig) {
  const MailUser user = rig.createUser();
  const std::string direct = rig.popServer();
  fill(rig, user, allSpam);
  const double listed = bestOf([&] { return listing(user, direct).seconds; });
  std::printf("\nThe floor: 10,000 messages, all spam, live, pipelined, best of %d\n", kFloorTries);
  std::printf("%-36s %9.3f s\n", "header listing alone", listed);
  const double serverAlone = bestOf([&] {
    fill(rig, user, allSpam);
    return serverShare(user, direct);
  });
  std::printf("%-36s %9.3f s %6.1fx the listing\n", "the server's share, nothing kept", serverAlone,
              serverAlone / listed);
  for (const bool onDisk : {true, false}) {
    const double run = bestOf([&] {
      fill(rig, user, allSpam);
      return filterRun(user, {direct, true, true, false, onDisk}).seconds;
    });
    std::printf("%-36s %9.3f s %6.1fx the listing %6.2fx the server's share\n",
                onDisk ? "run, program folder on disk" : "run, program folder in memory", run, run / listed,
                run / serverAlone);
  }
  rig.resetMailbox(user);
}

// The peak memory of the program during a desktop run: a process of its own (this one holds the benchmark's data
// too) with the main window showing the log, the run on the mail worker as the program runs it.
int desktopPeakChild(const MailRig& rig, const std::string& account, const std::string& password) {
  QTemporaryDir root(QDir::tempPath() + "/grelvane-bench");
  AppState state(bench::programFolder(root));
  state.settings.POP_SERVER = rig.popServer();
  state.settings.POP_ACCOUNT = account;
  state.settings.POP_PASSWORD = password;
  state.ckTestMode.set(false);
  MainWindow window(state);
  state.setFace(&window);
  window.show();
  connectFilterRun(state);
  std::string summary;
  QTimer::singleShot(0, [&] {
    state.runFilter([&](const std::string& line) {
      summary = line;
      QCoreApplication::exit(0);  // quit() would ask the window to close, which it turns into a minimise
    });
  });
  QApplication::exec();
  std::printf("%.1f %s\n", peakRssMb(), summary.c_str());
  return 0;
}

void desktopPeakFigure(const MailRig& rig, const char* self) {
  const MailUser user = rig.createUser();
  fill(rig, user, allSpam);
  QProcess child;
  child.start(self, {"desktop-peak", QString::fromStdString(user.name), QString::fromStdString(user.password)});
  child.waitForFinished(120000);
  std::printf("%-36s %s", "desktop run, peak RSS of the program", child.readAllStandardOutput().constData());
  rig.resetMailbox(user);
}

void spamRunFigures(const MailRig& rig) {
  const MailUser user = rig.createUser();
  bench::DelayProxy proxy(static_cast<uint16_t>(rig.popPort()), std::chrono::milliseconds(10));
  const std::string direct = rig.popServer(), distant = "127.0.0.1:" + std::to_string(proxy.port());
  const Mailbox fewAllSpam{"all spam", kDistantOneAtATime, 1};
  printHeading();
  measure(rig, user, loopback, allSpam,
          {{direct, true, true}, {direct, false, true}, {direct, true, false}, {direct, false, false},
           {direct, true, true, false, true}, {direct, false, true, false, true}});
  measure(rig, user, loopback, tenthSpam, {{direct, true, true}, {direct, false, true}});
  const char* far = "proxy, 10 ms each way";
  measure(rig, user, far, allSpam, {{distant, true, true}, {distant, true, false}});
  measure(rig, user, far, tenthSpam, {{distant, true, true}});
  measure(rig, user, far, fewAllSpam, {{distant, false, true}});
  desktopFigures(rig, user);
  rig.resetMailbox(user);
}

}  // namespace
}  // namespace grelvane

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string problem;
  const auto rig = grelvane::testing::MailRig::fromEnvironment(&problem);
  if (!rig) {
    std::printf("Spam runs skipped: %s (bench/run-filter-bench.sh starts the mail rig)\n", problem.c_str());
    return 1;
  }
  rig->trustCertificate();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "desktop-peak" && argc == 4) return grelvane::desktopPeakChild(*rig, argv[2], argv[3]);
  // "floor": only the floor and the desktop run's peak memory; "desktop": only the runs with and without the
  // main window.
  if (mode == "floor") {
    grelvane::floorFigures(*rig);
    grelvane::desktopPeakFigure(*rig, argv[0]);
  } else if (mode == "desktop") {
    grelvane::printHeading();
    grelvane::desktopFigures(*rig, rig->createUser());
  } else {
    grelvane::spamRunFigures(*rig);
    grelvane::floorFigures(*rig);
    grelvane::desktopPeakFigure(*rig, argv[0]);
  }
  return 0;
}
