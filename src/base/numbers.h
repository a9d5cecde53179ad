#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace grelvane::numbers {

// The lenient reading: leading blanks, an optional sign, digits, an optional decimal point with digits and an
// optional exponent; reading stops at the first other character. No number reads as 0 ("45 minutes" -> 45).
double lenientRead(const std::string& text);

// The strict reading: the whole text must be one number, blanks around it allowed. Empty when it is not.
std::optional<double> strictRead(const std::string& text);

// The nearest whole number, a value exactly halfway going to the even one.
double roundHalfEven(double value);

bool fitsInt16(double wholeValue);
bool fitsInt32(double wholeValue);

// Whole number of a text as typed into a box ("12", " 7 ", "2.5" -> 2): rounded half to even; empty when the text
// is not a number or the result does not fit.
std::optional<int16_t> roundedInt16(const std::string& text);
std::optional<int32_t> roundedInt32(const std::string& text);

}  // namespace grelvane::numbers
