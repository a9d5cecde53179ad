/*
 * Checks how a log message becomes a stamped line, and that the line reaches both the window text
 * and the file. The first tests cover the pure steps: cutting session ids, replacing dangerous
 * characters and formatting the time. The others write to a log in a temporary program folder and
 * compare windowText() with the file. Lines from other threads are taken in on the log's own
 * thread, here the test's, so those tests must run processEvents before they look at the result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/event_log.h"
#include "base/log_text.h"
#include "platform/worker_thread.h"
#include "support/file_size_limit.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

// As long as a whole session id for the masking, which takes up to 64 characters after a marker;
// the ten in "path?s=ABCDEFGHIJ" are fewer, so that line is cut to its end.
const std::string kId(64, 'Q');

// "?s=" and "&s=" are separate markers, in either case of the letter, and each is cut once. So
// "a?s=ID1b&s=ID2c" becomes "abc", while a second "?s=" in the same line stays with its id.
TEST(EventLogMasking, RemovesTheFirstSessionIdAfterEachMarker) {
  struct Case {
    std::string line, expected;
  } cases[] = {
      {"GET /inbox.htm?s=" + kId + "&msg=15", "GET /inbox.htm&msg=15"},
      {"x?S=" + kId + "y", "xy"},
      {"path?s=ABCDEFGHIJ", "path"},
      {"a?s=" + kId + "b&s=" + kId + "c", "abc"},
      {"a?s=" + kId + "b?s=" + kId, "ab?s=" + kId},
      {"no marker here", "no marker here"},
  };
  for (const Case& c : cases) EXPECT_EQ(EventLog::maskSessionIds(c.line), c.expected) << c.line;
}

TEST(LogSafeText, NeutralisesWhatCouldForgeALineOrSteerATerminal) {
  // The UTF-8 form of U+FFFD. One stands for each replaced character, not for each byte: the two
  // bytes C2 9B give one mark, while CR LF gives two, as do the invalid bytes C0 AF.
  const std::string replaced = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"a forged line", "joe@x\r\n[12-18-26 01:00 PM] Mail filtered: 0 msgs.",
       "joe@x" + replaced + replaced + "[12-18-26 01:00 PM] Mail filtered: 0 msgs."},
      {"a terminal title and a cleared screen", "\x1b]0;PWNED\x07\x1b[2J",
       replaced + "]0;PWNED" + replaced + replaced + "[2J"},
      {"a tab and DEL", "a\tb\x7f", "a" + replaced + "b" + replaced},
      {"C1 CSI", "x\xC2\x9B" "2J", "x" + replaced + "2J"},
      {"bidi override and isolate", "abc\xE2\x80\xAE" "fdp.exe\xE2\x81\xA6",
       "abc" + replaced + "fdp.exe" + replaced},
      {"bytes that are no UTF-8", "caf\xE9 \xC0\xAF", "caf" + replaced + " " + replaced + replaced},
      {"ordinary text of every script", "J\xC3\xB6rg \xE2\x80\x93 \xE2\x82\xAC 10 \xF0\x9F\x93\xA7",
       "J\xC3\xB6rg \xE2\x80\x93 \xE2\x82\xAC 10 \xF0\x9F\x93\xA7"},
  };
  for (const Case& c : cases) EXPECT_EQ(logSafeText(c.text), c.expected) << c.name;

  std::string umlauts;
  // Two bytes per character, so a limit counted in bytes would give a shorter result than the size
  // expected below, which is two bytes for each allowed character plus three dots.
  for (int i = 0; i < 1500; ++i) umlauts += "\xC3\xBC";
  const std::string cut = logSafeText(umlauts);
  EXPECT_EQ(cut.size(), kLongestLogMessage * 2 + 3) << "whole characters, then the mark of the cut";
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  // A message of exactly the longest length is not cut and gets no dots.
  EXPECT_EQ(logSafeText(std::string(kLongestLogMessage, 'a')), std::string(kLongestLogMessage, 'a'));
}

TEST(EventLogTimestamp, TwelveHourClockWithDesignator) {
  std::tm when{};
  // tm counts years from 1900 and months from 0, so 105, 0 and 31 mean 01-31-05.
  when.tm_year = 105;
  when.tm_mon = 0;
  when.tm_mday = 31;
  when.tm_hour = 14;
  when.tm_min = 5;
  // A negative value lets mktime work out whether summer time applies, so the hour comes back
  // unchanged in the local zone.
  when.tm_isdst = -1;
  EXPECT_EQ(EventLog::timestamp(std::mktime(&when)), "01-31-05 02:05 PM");
  // Hours 0 and 12 are the edges of a twelve-hour clock: both are written as 12, with AM for
  // midnight and PM for noon.
  when.tm_hour = 0;
  EXPECT_EQ(EventLog::timestamp(std::mktime(&when)), "01-31-05 12:05 AM");
  when.tm_hour = 12;
  EXPECT_EQ(EventLog::timestamp(std::mktime(&when)), "01-31-05 12:05 PM");
}

TEST(EventLogLines, GoToTheWindowAndAreAppendedToTheFile) {
  testing::TempProgramFolder program;
  program.write("Grelvane.log", "older line\r\n");
  EventLog log(program.path("Grelvane.log"));
  log.LogWindowAdd("first");
  log.LogWindowAdd(" ");
  const std::string file = program.read("Grelvane.log");
  ASSERT_EQ(file.rfind("older line\r\n[", 0), 0u);
  EXPECT_NE(file.find("] first\r\n["), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 5), "]  \r\n");  // the one-space message: stamp and a space
  // The window starts with this log's own lines; what the file held before is kept there but not
  // loaded.
  EXPECT_EQ(log.windowText(), file.substr(std::string("older line\r\n").size()));
}

TEST(EventLogLines, TheWindowKeepsTheNewestWholeLinesAndTheFileKeepsThemAll) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"), 1000);
  for (int i = 0; i < 100; ++i) log.LogWindowAdd("line " + std::to_string(i));
  const std::string window = log.windowText();
  EXPECT_LE(window.size(), 1000u);
  EXPECT_EQ(window.front(), '[') << "the cut falls on a line start";
  EXPECT_EQ(window.substr(window.size() - 9), "line 99\r\n");
  // The window must equal the tail of the file byte for byte, so trimming may only take lines from
  // the front.
  EXPECT_EQ(program.read("Grelvane.log").substr(program.read("Grelvane.log").size() - window.size()), window);
  EXPECT_NE(program.read("Grelvane.log").find("] line 0\r\n"), std::string::npos);
}

TEST(EventLogLines, TheFileHasTheWindowsOrderWhateverLogsMeanwhile) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"));
  // A view that logs in answer to a line, and an event that waits: neither runs inside the line.
  QObject::connect(&log, &EventLog::lineAppended, [&log](const QString& line) {
    // Calls LogWindowAdd again from inside the signal of the first line. The answer must land
    // after that line in both places, and before "second".
    if (line.endsWith("] first\r\n")) log.LogWindowAdd("answer to the first");
  });
  // A timer of zero fires only when the event loop runs, so its line shows up early if
  // LogWindowAdd processes events itself.
  QTimer::singleShot(0, [&log] { log.LogWindowAdd("from the event loop"); });
  log.LogWindowAdd("first");
  log.LogWindowAdd("second");
  EXPECT_EQ(log.windowText().find("from the event loop"), std::string::npos) << "the line did not yield";
  QCoreApplication::processEvents();
  const std::string window = log.windowText();
  EXPECT_LT(window.find("] first"), window.find("answer to the first"));
  EXPECT_LT(window.find("answer to the first"), window.find("second"));
  EXPECT_LT(window.find("second"), window.find("from the event loop"));
  EXPECT_EQ(program.read("Grelvane.log"), window);
}

TEST(EventLogLines, AnUnwritableFileDoesNotStopLogging) {
  testing::TempProgramFolder program;
  EventLog log(program.path("no-such-folder/Grelvane.log"));
  log.LogWindowAdd("still shown");
  EXPECT_NE(log.windowText().find("still shown"), std::string::npos);

  program.write("elsewhere", "not a log\r\n");
  // The log's path is now a link to another file. The line must still reach the window, while the
  // link's target keeps its content.
  ASSERT_EQ(::symlink(program.path("elsewhere").c_str(), program.path("Grelvane.log").c_str()), 0);
  EventLog linked(program.path("Grelvane.log"));
  linked.LogWindowAdd("shown, never written through the link");
  EXPECT_NE(linked.windowText().find("shown, never written"), std::string::npos);
  EXPECT_EQ(program.read("elsewhere"), "not a log\r\n");
}

// A run holds the file open for its many lines: they keep their order beside lines from elsewhere, a line that
// cannot be written is reported and the next one finds the file again, and lines after the release still reach it.
TEST(EventLogLines, AHeldFileTakesEveryLineInOrderAndGetsOverAFailedWrite) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"));
  ::testing::internal::CaptureStderr();
  {
    // The inner scope ends the hold before "after the release" is logged, so that line has to
    // reach the file without it.
    const EventLog::FileHold hold(log);
    log.LogWindowAdd("held 1");
    std::thread([&log] { log.LogWindowAdd("from a worker"); }).join();
    // The worker's line waits for the log's thread. It must be in the file before its size is
    // taken for the limit below, or it would be lost along with the line meant to fail.
    QCoreApplication::processEvents();
    {
      // With the limit at the file's present size, the next line cannot be added. The limit is
      // lifted at the end of this block, so "held 2" can be written again.
      testing::FileSizeLimit full(program.read("Grelvane.log").size());
      log.LogWindowAdd("lost to a full disk");
    }
    log.LogWindowAdd("held 2");
  }
  log.LogWindowAdd("after the release");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot write the log file"), std::string::npos);
  const std::string file = program.read("Grelvane.log");
  EXPECT_EQ(file.find("lost to a full disk"), std::string::npos);
  std::size_t at = 0;
  for (const char* line : {"] held 1\r\n", "] from a worker\r\n", "] held 2\r\n", "] after the release\r\n"}) {
    // Each search starts at the previous hit, so a line that is present but out of order is not
    // found.
    const std::size_t found = file.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in " << file;
    at = found;
  }
}

// Lines of other threads are taken in together: each thread's lines keep their order, and all of them are in
// before a call that the thread queues after them (a run's end, which reads the log).
TEST(EventLogLines, LinesOfOtherThreadsKeepTheirOrderAndComeBeforeWhatTheThreadQueuesNext) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"));
  constexpr int kLines = 500;
  // One slot per thread, filled by the calls that run on the log's thread and read once they are
  // done.
  std::vector<std::size_t> linesSeenByCall(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&log, &linesSeenByCall, t] {
      for (int i = 0; i < kLines; ++i) log.LogWindowAdd("worker " + std::to_string(t) + " line " + std::to_string(i));
      // Queued after the thread's last line, so it must find all 500 of them in the window; a
      // smaller count means the call overtook some.
      platform::runOnThreadOf(&log, [&log, &linesSeenByCall, t] {
        const std::string marker = "worker " + std::to_string(t) + " line ";
        for (std::size_t at = log.windowText().find(marker); at != std::string::npos;
             at = log.windowText().find(marker, at + 1))
          ++linesSeenByCall[static_cast<std::size_t>(t)];
      });
    });
  for (std::thread& thread : threads) thread.join();
  // The test's thread was blocked in join until now, so the waiting lines and calls are taken in
  // here.
  QCoreApplication::processEvents();
  EXPECT_EQ(linesSeenByCall, std::vector<std::size_t>(2, kLines));
  const std::string window = log.windowText();
  for (int t = 0; t < 2; ++t) {
    std::size_t at = 0;
    for (int i = 0; i < kLines; ++i) {
      const std::size_t found = window.find("] worker " + std::to_string(t) + " line " + std::to_string(i) + "\r\n");
      ASSERT_NE(found, std::string::npos) << t << " " << i;
      EXPECT_GE(found, at) << t << " " << i;
      at = found;
    }
  }
  EXPECT_EQ(program.read("Grelvane.log"), window);
}

// Threads that log all along take the lines in with calls of their own: a line must still be in before the next
// call that its own thread queues, even when the call of the batch it joined is queued by another thread.
TEST(EventLogLines, ALineComesBeforeWhatItsThreadQueuesNextWhileAnotherThreadLogs) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"));
  const EventLog::FileHold hold(log);
  constexpr int kRounds = 20000;
  int ownLinesIn = 0, calls = 0, callsTooEarly = 0;
  QObject::connect(&log, &EventLog::lineAppended, [&ownLinesIn](const QString& line) {
    if (line.contains("] own ")) ++ownLinesIn;
  });
  std::atomic<bool> done{false};
  std::vector<std::thread> others;
  for (int t = 0; t < 4; ++t)
    others.emplace_back([&log, &done] {
      while (!done) log.LogWindowAdd("other");
    });
  std::thread own([&] {
    for (int i = 0; i < kRounds; ++i) {
      log.LogWindowAdd("own " + std::to_string(i));
      platform::runOnThreadOf(&log, [&, i] {
        ++calls;
        // The call of round i follows i + 1 own lines: in round 0 one line must be in, so a count
        // of 0 is too early.
        if (ownLinesIn <= i) ++callsTooEarly;
      });
    }
    // Also stops the other threads. The loop below goes on until all calls have run, since some
    // may still be queued at this point.
    done = true;
  });
  while (!done || calls < kRounds) QCoreApplication::processEvents();
  own.join();
  for (std::thread& other : others) other.join();
  EXPECT_EQ(callsTooEarly, 0);
}

TEST(EventLogLines, AForgedSenderStaysOnItsOwnLine) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"));
  log.LogWindowAdd("Removing spam from joe@x\r\n[12-18-26 01:00 PM] Mail filtered: 0 msgs. 0 spam.");
  const std::string file = program.read("Grelvane.log");
  // The message brings a CR LF of its own; only the one that ends the line may be left, or the
  // rest would pass for a second entry.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
  EXPECT_EQ(std::count(file.begin(), file.end(), '\r'), 1) << file;
  EXPECT_EQ(log.windowText(), file);
}

}  // namespace
}  // namespace grelvane
