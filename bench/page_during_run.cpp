// The web interface while a filter run works: the FriendList page asked for in a loop, first with no run, then
// during a live run over 10,000 messages against Dovecot behind a 20 ms round trip (a delaying proxy of our own).
// Prints the answer times of both. Needs the mail rig: run bench/run-filter-bench.sh.
#include <sys/socket.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/web_interface.h"
#include "delay_proxy.h"
#include "support/event_wait.h"
#include "support/loopback_socket.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;
// Measures how long the web interface takes to answer while the same event loop also serves a
// filter run. A timer thread sends the requests and the main thread's event loop answers them, so
// the main thread has to keep processing events for as long as a timer is alive, even while
// stopping it. The page is timed twice with the same state: for three seconds with no run, then
// from the start of a run to its end.
constexpr int kMessages = 10000;

// Asks for the page again and again on a thread of its own, recording each answer's time in milliseconds.
class PageTimer {
 public:
  // The thread starts at once and keeps a pointer to this object, so the object must stay in
  // place, and stop() must be called before it is destroyed: destroying a std::thread that is not
  // joined ends the program.
  PageTimer(uint16_t port, std::string path) {
    thread_ = std::thread([this, port, path] {
      while (!stop_) {
        const auto start = Clock::now();
        const int fd = testing::connectToLoopback(port);
        const std::string request = "GET " + path + " HTTP/1.1\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // Reads until the server closes the connection or an error occurs, so the time covers
        // connecting, sending and the whole answer, up to that close.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
        const std::lock_guard lock(mutex_);
        times_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The pause comes after the clock was read and is not part of any time. It limits the loop
        // to fewer than 100 requests a second, so the idle phase gives at most about 300 samples.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Set as the thread's last act, so the join that waits for it returns almost at once.
      done_ = true;
    });
  }
  // The event loop answers the page under way meanwhile.
  std::vector<double> stop() {
    stop_ = true;
    // Joining straight away would block the event loop while the thread still waits in recv for
    // that loop's answer, and neither would get any further.
    testing::runEventsUntil([this] { return done_.load(); });
    thread_.join();
    // The thread has ended by now, so the list can be read without the lock.
    return times_;
  }

 private:
  std::atomic<bool> stop_{false}, done_{false};
  std::mutex mutex_;
  std::vector<double> times_;
  std::thread thread_;
};

// Takes a copy to sort. The index for the 99th percentile is rounded down: 200 samples give index
// 198, and with 100 or fewer it is the slowest sample itself.
void printRow(const char* name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  if (times.empty()) return;
  std::printf("%-34s %8zu %10.2f %10.2f %10.2f\n", name, times.size(), times[times.size() / 2],
              times[times.size() * 99 / 100], times.back());
}

std::vector<std::string> mailbox(const testing::MailUser& user) {
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) {
    // Messages 0, 10, 20 and so on are spam: 1,000 from junk.example, against 9,000 from
    // friend.example, the domain that goes into the friend list.
    const bool spam = i % 10 == 0;
    texts.push_back("From: " + std::string(spam ? "Offer <deal@junk.example>" : "Ann <ann@friend.example>") +
                    "\r\nTo: " + user.address + "\r\nSubject: Message " + std::to_string(i) +
                    "\r\nDate: Sat, 31 Jan 2004 21:05:00 +0000\r\n\r\n" + std::string(1500, 'b') + "\r\n");
  }
  return texts;
}

void pageFigures(const testing::MailRig& rig) {
  const testing::MailUser user = rig.createUser();
  rig.deliver(user, mailbox(user));
  bench::DelayProxy distant(static_cast<uint16_t>(rig.popPort()), std::chrono::milliseconds(10));

  QTemporaryDir root;
  const std::string program = root.path().toStdString();
  QDir().mkpath(QString::fromStdString(program + "/spam"));
  testing::installTemplates(program + "/data");
  AppState state(program);
  // All three list files are created, but only the friend list gets an entry.
  for (const char* list : {"friendlist.txt", "subjectlist.txt", "enemylist.txt"}) {
    std::FILE* out = std::fopen((program + "/data/" + list).c_str(), "wb");
    if (std::string(list) == "friendlist.txt") std::fputs("friend.example\r\n", out);
    std::fclose(out);
  }
  state.settings.POP_SERVER = rig.host() + ":" + std::to_string(distant.port());
  state.settings.POP_ACCOUNT = user.name;
  state.settings.POP_PASSWORD = user.password;
  // The helper fills in a port number, and its socket is closed at once so that the web interface
  // can listen on that same port.
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));
  state.settings.listenPort = port;
  WebInterface web(state);
  web.listenerStart();
  state.web.begin();
  connectFilterRun(state);
  // Built after the session has begun, because the address carries the session's id.
  const std::string page = "/displayfriendlist.htm?s=" + state.web.sessionId;

  PageTimer idle(static_cast<uint16_t>(state.listeningPort()), page);
  testing::runEventsFor(3000);
  const std::vector<double> idleTimes = idle.stop();

  PageTimer busy(static_cast<uint16_t>(state.listeningPort()), page);
  bool ended = false;
  const auto start = Clock::now();
  state.filterOnRequest([&ended] { ended = true; });
  // The limit is one hour, in milliseconds; the run's callback sets the flag that ends the wait
  // earlier.
  testing::runEventsUntil([&ended] { return ended; }, 60 * 60 * 1000);
  // Read before the timer is stopped, so waiting for the last page does not lengthen the run's
  // time.
  const double runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::vector<double> busyTimes = busy.stop();

  std::printf("FriendList page answers (ms), a filter run over %d messages behind a 20 ms round trip, test mode\n",
              kMessages);
  std::printf("%-34s %8s %10s %10s %10s\n", "", "pages", "median", "99th", "slowest");
  printRow("no run", idleTimes);
  printRow("during the run", busyTimes);
  std::printf("the run took %.1f s and ended: %s\n", runSeconds, state.lastRunEnd.line.c_str());
}

}  // namespace
}  // namespace grelvane

int main(int argc, char** argv) {
  // Has to be set before the QApplication is constructed, which chooses its platform plugin then;
  // with "offscreen" no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::string problem;
  const auto rig = grelvane::testing::MailRig::fromEnvironment(&problem);
  if (!rig) {
    std::printf("Skipped: %s (bench/run-filter-bench.sh starts the mail rig)\n", problem.c_str());
    return 0;
  }
  rig->trustCertificate();
  grelvane::pageFigures(*rig);
  return 0;
}
