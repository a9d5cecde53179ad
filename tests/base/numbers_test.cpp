/*
 * Checks how text becomes numbers: a lenient and a strict reading, rounding to whole numbers, and
 * the range checks for 16 and 32 bits. One table drives the four readings, so each row shows side
 * by side where they part. An empty optional stands for a refused text.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace grelvane::numbers {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::nullopt_t none = std::nullopt;

// One text read every way: leniently, strictly, and as the rounded 16-bit and 32-bit whole numbers of a box.
struct Reading {
  const char* text;
  double lenient;
  std::optional<double> strict;
  std::optional<int16_t> whole16;
  std::optional<int32_t> whole32;
};

// The lenient reading takes the number at the start and gives 0 if there is none; an exponent
// without digits is left off, so "3e" is 3. The strict one refuses a text with anything but blanks
// around the number. Rounding comes before the range check: "32767.5" becomes 32768 and no longer
// fits 16 bits, while "-32768.5" goes to the even -32768 and does.
const Reading kReadings[] = {
    {"45", 45, 45, 45, 45},
    {"45 minutes", 45, none, none, none},
    {"   12", 12, 12, 12, 12},
    {"\t7 ", 7, 7, 7, 7},
    {"abc", 0, none, none, none},
    {"", 0, none, none, none},
    {"   ", 0, none, none, none},
    {"-", 0, none, none, none},
    {".", 0, none, none, none},
    {"+8", 8, 8, 8, 8},
    {"-3.25", -3.25, -3.25, -3, -3},
    {".5", 0.5, 0.5, 0, 0},
    {"5.", 5, 5, 5, 5},
    {"20.5", 20.5, 20.5, 20, 20},
    {"21.5", 21.5, 21.5, 22, 22},
    {"-2.5", -2.5, -2.5, -2, -2},
    {"7.9", 7.9, 7.9, 8, 8},
    {"1.5e2", 150, 150, 150, 150},
    {"2E-1", 0.2, 0.2, 0, 0},
    {"3e", 3, none, none, none},
    {"3e+", 3, none, none, none},
    {"4.2.1", 4.2, none, none, none},
    {"1 000", 1, none, none, none},
    {"- 5", 0, none, none, none},
    {"++5", 0, none, none, none},
    {"0x1A", 0, none, none, none},
    {"inf", 0, none, none, none},
    {"-Infinity", 0, none, none, none},
    {"nan", 0, none, none, none},
    {"12,5", 12, none, none, none},
    {"0010", 10, 10, 10, 10},
    {"32767", 32767, 32767, 32767, 32767},
    {"32767.5", 32767.5, 32767.5, none, 32768},
    {"-32768.5", -32768.5, -32768.5, -32768, -32768},
    {"-32769", -32769, -32769, none, -32769},
    {"2147483647", 2147483647, 2147483647, none, 2147483647},
    {"2147483647.5", 2147483647.5, 2147483647.5, none, none},
    {"-2147483648", -2147483648.0, -2147483648.0, none, std::numeric_limits<int32_t>::min()},
    {"1e999", kInf, kInf, none, none},
    {"-1e999 years", -kInf, none, none, none},
    {"1e-999", 0, 0, 0, 0},
    {"0.000e99999999999999999999", 0, 0, 0, 0},
    {"5\r", 5, none, none, none},
};

TEST(NumberReading, EveryTextReadsAsItsRowSays) {
  for (const Reading& row : kReadings) {
    SCOPED_TRACE(std::string("text \"") + row.text + "\"");
    // The doubles are compared exactly, so "2E-1" must give the very value of the literal 0.2.
    EXPECT_EQ(lenientRead(row.text), row.lenient);
    EXPECT_EQ(strictRead(row.text), row.strict);
    EXPECT_EQ(roundedInt16(row.text), row.whole16);
    EXPECT_EQ(roundedInt32(row.text), row.whole32);
  }
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  // Values without a fraction, infinity included, come back unchanged. A result of negative zero
  // would pass for -0.5, as it compares equal to 0.
  const std::pair<double, double> cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},     {3.5, 4},   {-0.5, 0},   {-1.5, -2}, {-2.5, -2},
      {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {7, 7},    {1e17, 1e17}, {kInf, kInf},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(roundHalfEven(value), rounded) << value;
}

TEST(WholeRanges, BoundsAreInclusive) {
  EXPECT_TRUE(fitsInt16(-32768));
  EXPECT_TRUE(fitsInt16(32767));
  EXPECT_FALSE(fitsInt16(32768));
  EXPECT_FALSE(fitsInt16(-32769));
  EXPECT_TRUE(fitsInt32(-2147483648.0));
  EXPECT_TRUE(fitsInt32(2147483647.0));
  EXPECT_FALSE(fitsInt32(2147483648.0));
  // NaN and infinity must be refused, because converting them to an integer type is undefined
  // behaviour in C++.
  EXPECT_FALSE(fitsInt16(std::nan("")));
  EXPECT_FALSE(fitsInt32(kInf));
}

}  // namespace
}  // namespace grelvane::numbers
