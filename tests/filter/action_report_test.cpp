/*
 * Checks that a report joins its lines with CRLF, without a trailing break, and shortens a long
 * kind.
 */
#include "filter/action_report.h"

#include <gtest/gtest.h>

#include <string>

namespace grelvane {
namespace {

TEST(ActionReport, SaysWhatWasDoneThenSkippedThenFailedAndCutsALongKindWithACount) {
  EXPECT_EQ((ActionReport{{"done 1", "done 2"}, {"skipped"}, {"failed"}}.text()), "done 1\r\ndone 2\r\nskipped\r\nfailed");
  EXPECT_EQ(ActionReport{}.text(), "");

  ActionReport many;
  // The expected text fixes kMostLinesEach at 8: of 13 lines, d0 to d7 are shown and 5 are
  // counted.
  for (std::size_t i = 0; i < ActionReport::kMostLinesEach + 5; ++i) many.done.push_back("d" + std::to_string(i));
  many.failed.push_back("the failure");
  const std::string text = many.text();
  EXPECT_EQ(text.substr(0, 8), "d0\r\nd1\r\n");
  EXPECT_NE(text.find("\r\nd7\r\n... and 5 more; the log lists them all.\r\nthe failure"), std::string::npos) << text;
  EXPECT_EQ(text.find("d8"), std::string::npos);
}

}  // namespace
}  // namespace grelvane
