#include "base/fixed_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace grelvane {
namespace {

// A table is only filled from its first write on: until then it reads as empty, copies and moves as empty, and
// refuses indices outside 0 to 10000 all the same.
TEST(FixedTable, ReadsEmptyUntilWrittenAndAlwaysChecksItsRange) {
  const TextTable untouched;
  EXPECT_EQ(untouched.at(0), "");
  EXPECT_EQ(untouched.at(TextTable::kLastIndex), "");
  EXPECT_THROW(untouched.at(-1), std::out_of_range);
  EXPECT_THROW(untouched.at(TextTable::kLastIndex + 1), std::out_of_range);
  TextTable written;
  EXPECT_THROW(written.at(TextTable::kLastIndex + 1) = "x", std::out_of_range);
  written[7] = "seven";
  EXPECT_EQ(written[7], "seven");
  EXPECT_EQ(written[8], "");

  TextTable copy = written;
  copy[7] = "changed";
  EXPECT_EQ(written[7], "seven") << "a copy has entries of its own";
  copy = untouched;
  EXPECT_EQ(std::as_const(copy)[7], "");
  TextTable moved = std::move(written);
  EXPECT_EQ(moved[7], "seven");
  const FixedTable<int64_t> numbers;
  EXPECT_EQ(numbers[42], 0);
}

}  // namespace
}  // namespace grelvane
