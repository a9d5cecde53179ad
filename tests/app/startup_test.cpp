#include "app/startup.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

// A stop signal can arrive early in start-up, before the settings file was read: the record then
// holds the defaults, and saving them would wipe the user's account and passwords.
TEST(ClosingPath, AStopBeforeTheSettingsAreReadLeavesTheSettingsFileAsItIs) {
  testing::TempProgramFolder folder;
  const std::string settings = "EMAIL_ADDRESS=me@test\r\nPOP_PASSWORD=hunter2\r\nCHECK_MIN=45\r\n";
  folder.write("Grelvane.ini", settings);
  Program program(folder.state());
  std::vector<int> exitCodes;
  program.endProcess = [&exitCodes](int code) { exitCodes.push_back(code); };
  program.closingPath();
  ASSERT_TRUE(testing::runEventsUntil([&] { return !exitCodes.empty(); }));
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_EQ(folder.read("Grelvane.ini"), settings);
  EXPECT_EQ(testing::loggedMessages(folder.state().log),
            (std::vector<std::string>{"***Closing Grelvane***", "************************"}));
}

// The closing path lets the job under way end at its next step, keeps the event loop going meanwhile, and logs the
// job's last line before its own; a job that does not end in the grace time is cut off with the process.
TEST(ClosingPath, WaitsForTheJobUnderWayWithoutHoldingTheEventLoop) {
  struct Case {
    const char* name;
    bool jobHeedsTheStop;
    std::vector<std::string> lines;
  } cases[] = {
      {"a job that heeds the stop", true, {"job ended", "***Closing Grelvane***", "************************"}},
      {"a job that does not", false, {"***Closing Grelvane***", "************************"}},
  };
  for (const Case& c : cases) {
    std::atomic<bool> started{false}, release{false};  // outlive the worker, which ends with the folder's state
    testing::TempProgramFolder folder;
    AppState& state = folder.state();
    Program program(state);
    program.workerGraceMs = 300;
    std::vector<int> exitCodes;
    program.endProcess = [&exitCodes](int code) { exitCodes.push_back(code); };
    platform::WorkerThread& worker = state.mailWorker;
    worker.post([&, heeds = c.jobHeedsTheStop] {
      started = true;
      while (!(heeds && worker.stopRequested()) && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (heeds) state.log.LogWindowAdd("job ended");
    });
    while (!started) std::this_thread::yield();
    const std::size_t mark = state.log.windowText().size();
    program.closingPath();
    program.closingPath();  // a second trigger changes nothing
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    ASSERT_TRUE(testing::runEventsUntil([&] { return !exitCodes.empty(); }, 5000)) << c.name;
    EXPECT_GT(ticks, 0) << c.name << ": the event loop ran while the closing path waited";
    EXPECT_EQ(exitCodes, std::vector<int>{0}) << c.name;
    EXPECT_EQ(testing::loggedMessages(state.log, mark), c.lines) << c.name;
    release = true;
  }
}

}  // namespace
}  // namespace grelvane
