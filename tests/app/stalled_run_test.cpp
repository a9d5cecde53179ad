// A filter run whose POP3 server accepts and never greets: the program goes on meanwhile, and closing cuts the
// wait short.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <future>
#include <string>

#include "app/control_server.h"
#include "app/filter_run.h"
#include "app/startup.h"
#include "app/web_interface.h"
#include "platform/control_channel.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/script_server.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

// The whole answer to a GET, read until the listener closes the connection.
std::string httpGet(uint16_t port, const std::string& path) {
  const int fd = testing::connectToLoopback(port);
  if (fd < 0) return {};
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Ends when the listener closes the connection (0) or on an error (-1). A connection kept open
  // would leave this waiting.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

// Runs `ask` on a thread of its own while the event loop runs; its answer and how long it took.
struct Timed {
  std::string answer;
  qint64 ms = -1;
};
// The program answers from the event loop of the calling thread, so a blocking request made on
// that thread would wait for itself. The request therefore gets its own thread while this one
// keeps the loop running.
Timed timedWhileEventsRun(const std::function<std::string()>& ask) {
  auto asked = std::async(std::launch::async, [&ask] {
    QElapsedTimer clock;
    clock.start();
    // The answer is complete before the clock is read on the next line, so the time covers the
    // whole request.
    Timed timed{ask(), 0};
    timed.ms = clock.elapsed();
    return timed;
  });
  testing::runEventsUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return asked.get();
}

// Opens a listener to be given a port and closes it at once, so that the web interface can bind
// that number.
uint16_t freePort() {
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));
  return port;
}

class StalledRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the control server starts, so that the runtime directory in the environment is
    // already the temporary one by then.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(program.runtimeHome()));
    program.write("data/friendlist.txt", "ann@friend.example\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "");
    Settings& settings = state.settings;
    settings.POP_SERVER = stalling.address();
    settings.POP_ACCOUNT = "user";
    settings.POP_PASSWORD = "secret";
    settings.ALLOW_PLAIN_TEXT = true;
    settings.listenPort = freePort();
    web.listenerStart();
    control.start();
    state.web.begin();
    connectFilterRun(state);
  }

  testing::StallingServer stalling;
  testing::TempProgramFolder program;
  // The members below hold this reference, so they come after the folder and are destroyed before
  // it.
  AppState& state = program.state();
  WebInterface web{state};
  ControlServer control{state};
};

TEST_F(StalledRunTest, PagesControlCommandsAndTimersGoOnAndClosingEndsTheWait) {
  bool ended = false;
  state.filterOnRequest([&ended] { ended = true; });
  QElapsedTimer sinceTick;
  qint64 latestTick = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // restart gives the time since the last tick and starts again from zero, so the largest value
    // is the longest time the event loop was held up.
    latestTick = std::max(latestTick, sinceTick.restart());
  });
  sinceTick.start();
  tick.start(50);
  testing::runEventsFor(300);  // the run is connected and waits for the greeting

  const Timed page = timedWhileEventsRun(
      [&] { return httpGet(static_cast<uint16_t>(state.listeningPort()), "/displayfriendlist.htm?s=" + state.web.sessionId); });
  const std::string socket = platform::controlAddress(program.root()).socketPath;
  const Timed status = timedWhileEventsRun([&] { return platform::askInstance(socket, "status", 5000).text; });
  EXPECT_NE(page.answer.find("ann@friend.example"), std::string::npos) << page.answer;
  EXPECT_NE(status.answer.find("A filter run is under way since " + EventLog::timestamp(state.runUnderWaySince()) +
                               ".\n"),
            std::string::npos)
      << status.answer;
  // The limit is far below the stall, so an answer that had to wait for the POP3 server could not
  // meet it.
  EXPECT_LT(page.ms, 1000);
  EXPECT_LT(status.ms, 1000);
  EXPECT_LT(latestTick, 1000) << "a 50 ms timer kept its time";
  // Without this the times above would prove little, as the run might have been over before they
  // were taken.
  EXPECT_FALSE(ended) << "the server has not greeted yet";

  Program closing(state);
  bool exited = false;
  // Takes the place of ending the process, so the test survives the closing path and can see that
  // it got to its end.
  closing.endProcess = [&exited](int) { exited = true; };
  QElapsedTimer clock;
  clock.start();
  closing.closingPath();
  ASSERT_TRUE(testing::runEventsUntil([&] { return exited; }, 5000)) << "the 20 s stall held the closing path";
  const qint64 closedMs = clock.elapsed();
  std::printf("while the server stalls: page %lld ms, --status %lld ms, longest timer gap %lld ms (50 ms timer), "
              "closed in %lld ms\n",
              static_cast<long long>(page.ms), static_cast<long long>(status.ms),
              static_cast<long long>(latestTick), static_cast<long long>(closedMs));
  const auto lines = testing::loggedMessages(state.log);
  // The order counts as much as the presence: the run has to finish its log before the program
  // writes that it is closing.
  const auto stopped = std::find(lines.begin(), lines.end(), kRunStoppedLine);
  ASSERT_NE(stopped, lines.end());
  EXPECT_EQ(*(stopped + 1), "***Closing Grelvane***") << "the run's last line comes before the closing lines";
  // The requester is told of the end even when the run was cut short.
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace grelvane
