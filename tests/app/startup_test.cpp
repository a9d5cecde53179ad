#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

// A stop signal can arrive at the first yield of start-up, before the settings file was read: the record then
// holds the defaults, and saving them would wipe the user's account and passwords.
TEST(ClosingPath, AStopBeforeTheSettingsAreReadLeavesTheSettingsFileAsItIs) {
  testing::TempProgramFolder folder;
  const std::string settings = "EMAIL_ADDRESS=me@test\r\nPOP_PASSWORD=hunter2\r\nCHECK_MIN=45\r\n";
  folder.write("Grelvane.ini", settings);
  Program program(folder.state());
  std::vector<int> exitCodes;
  program.endProcess = [&exitCodes](int code) { exitCodes.push_back(code); };
  program.closingPath();
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_EQ(folder.read("Grelvane.ini"), settings);
  EXPECT_EQ(testing::loggedMessages(folder.state().log),
            (std::vector<std::string>{"***Closing Grelvane***", "************************"}));
}

}  // namespace
}  // namespace grelvane
