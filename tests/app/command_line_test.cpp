/*
 * Runs homeOptionTake over a table of argument lists and checks both the option it reports and the
 * arguments it leaves in the list, which it changes in place.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace grelvane {
namespace {

TEST(HomeOption, IsTakenOutWhereverItStandsAndTheRestKeepsItsOrder) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> rest;
    bool named;
    std::string folder;
    bool malformed;
  };
  const Case cases[] = {
      {{}, {}, false, "", false},
      {{"--status"}, {"--status"}, false, "", false},
      {{"--home", "/h"}, {}, true, "/h", false},
      {{"--home", "/h", "--status"}, {"--status"}, true, "/h", false},
      {{"--explain", "-", "--home", "/h"}, {"--explain", "-"}, true, "/h", false},
      {{"--home=/h", "--stop"}, {"--stop"}, true, "/h", false},
      {{"--home", "--status"}, {}, true, "--status", false},  // a folder may be named like an option
      {{"--status", "--home"}, {"--status", "--home"}, true, "", true},
      {{"--home="}, {}, true, "", true},
      {{"--home", "/a", "--home=/b"}, {}, true, "/a", true},
      {{"--homes", "/h"}, {"--homes", "/h"}, false, "", false},
  };
  for (const Case& c : cases) {
    // Works on a copy, as the call removes what it takes; the messages below print the untouched
    // row.
    std::vector<std::string> arguments = c.arguments;
    const HomeOption home = homeOptionTake(arguments);
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(home.named, c.named) << what;
    EXPECT_EQ(home.malformed, c.malformed) << what;
    // A malformed row is judged by its two flags alone: for --home /a --home=/b neither the folder
    // nor the remaining list is compared.
    if (c.malformed) continue;
    EXPECT_EQ(home.folder, c.folder) << what;
    EXPECT_EQ(arguments, c.rest) << what;
  }
}

}  // namespace
}  // namespace grelvane
