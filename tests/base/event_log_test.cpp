#include <gtest/gtest.h>

#include <QTimer>

#include "base/event_log.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

const std::string kId(64, 'Q');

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

TEST(EventLogTimestamp, TwelveHourClockWithDesignator) {
  std::tm when{};
  when.tm_year = 105;
  when.tm_mon = 0;
  when.tm_mday = 31;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_isdst = -1;
  EXPECT_EQ(EventLog::timestamp(std::mktime(&when)), "01-31-05 02:05 PM");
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
  EXPECT_EQ(log.windowText(), file.substr(std::string("older line\r\n").size()));
}

TEST(EventLogLines, ALineLoggedDuringTheYieldReachesTheFileFirst) {
  testing::TempProgramFolder program;
  EventLog log(program.path("Grelvane.log"));
  QTimer::singleShot(0, [&log] { log.LogWindowAdd("from the yield"); });
  log.LogWindowAdd("interrupted");
  const std::string window = log.windowText(), file = program.read("Grelvane.log");
  EXPECT_LT(window.find("interrupted"), window.find("from the yield"));
  EXPECT_LT(file.find("from the yield"), file.find("interrupted"));
}

TEST(EventLogLines, AnUnwritableFileDoesNotStopLogging) {
  testing::TempProgramFolder program;
  EventLog log(program.path("no-such-folder/Grelvane.log"));
  log.LogWindowAdd("still shown");
  EXPECT_NE(log.windowText().find("still shown"), std::string::npos);
}

}  // namespace
}  // namespace grelvane
