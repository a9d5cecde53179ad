#include "base/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace grelvane::numbers {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where a decimal number written at the start of a text ends: sign, digits, point with digits, exponent. Only this
// shape counts, so hexadecimal, "inf" and "nan" are no numbers here.
struct Extent {
  std::size_t mantissaFrom = 0;  // first character after the sign
  std::size_t mantissaEnd = 0;   // where the digits and the point end; an exponent follows up to `end`
  std::size_t end = 0;           // one past the last character of the number; 0 when there is none
};

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

Extent numberExtent(std::string_view text) {
  Extent extent;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  extent.mantissaFrom = at;
  const std::size_t wholeEnd = skipDigits(text, at);
  std::size_t end = wholeEnd;
  bool anyDigit = wholeEnd > at;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fractionEnd = skipDigits(text, end + 1);
    anyDigit = anyDigit || fractionEnd > end + 1;
    end = fractionEnd;
  }
  if (!anyDigit) return {};
  extent.end = extent.mantissaEnd = end;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t digitsAt = end + 1;
    if (digitsAt < text.size() && (text[digitsAt] == '+' || text[digitsAt] == '-')) ++digitsAt;
    const std::size_t exponentEnd = skipDigits(text, digitsAt);
    if (exponentEnd > digitsAt) extent.end = exponentEnd;  // an "e" without digits is not part of the number
  }
  return extent;
}

// Decimal places before the point of the number's first significant digit (negative for 0.00x): decides whether a
// number out of the range of double is too large or too small.
long long decimalMagnitude(std::string_view mantissa, std::string_view exponent) {
  long long exponentValue = 0;
  if (!exponent.empty()) {
    if (exponent.front() == '+') exponent.remove_prefix(1);
    const auto [ptr, error] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), exponentValue);
    if (error == std::errc::result_out_of_range) exponentValue = exponent.front() == '-' ? -(1LL << 60) : 1LL << 60;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t firstSignificant = mantissa.find_first_not_of("0.");
  if (firstSignificant == std::string_view::npos) return 0;
  const long long places = firstSignificant < point ? static_cast<long long>(point - firstSignificant)
                                                    : -static_cast<long long>(firstSignificant - point - 1);
  return places + exponentValue;
}

double valueOf(std::string_view number, const Extent& extent) {
  const bool negative = number.front() == '-';
  const std::string_view unsignedPart = number.substr(extent.mantissaFrom);
  double value = 0;
  const auto [ptr, error] = std::from_chars(unsignedPart.data(), unsignedPart.data() + unsignedPart.size(), value);
  if (error == std::errc::result_out_of_range) {
    const std::string_view mantissa = number.substr(extent.mantissaFrom, extent.mantissaEnd - extent.mantissaFrom);
    const std::string_view exponent =
        extent.end > extent.mantissaEnd ? number.substr(extent.mantissaEnd + 1) : std::string_view();
    value = decimalMagnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  return text.substr(at);
}

std::string_view withoutSurroundingBlanks(std::string_view text) {
  text = withoutLeadingBlanks(text);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

double lenientRead(const std::string& text) {
  const std::string_view rest = withoutLeadingBlanks(text);
  const Extent extent = numberExtent(rest);
  if (extent.end == 0) return 0;
  return valueOf(rest.substr(0, extent.end), extent);
}

std::optional<double> strictRead(const std::string& text) {
  const std::string_view number = withoutSurroundingBlanks(text);
  const Extent extent = numberExtent(number);
  if (extent.end == 0 || extent.end != number.size()) return std::nullopt;
  return valueOf(number, extent);
}

double roundHalfEven(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return whole;
}

bool fitsInt16(double wholeValue) {
  return wholeValue >= std::numeric_limits<int16_t>::min() && wholeValue <= std::numeric_limits<int16_t>::max();
}

bool fitsInt32(double wholeValue) {
  return wholeValue >= std::numeric_limits<int32_t>::min() && wholeValue <= std::numeric_limits<int32_t>::max();
}

namespace {

template <typename Whole>
std::optional<Whole> roundedWhole(const std::string& text, bool (*fits)(double)) {
  const auto value = strictRead(text);
  if (!value) return std::nullopt;
  const double whole = roundHalfEven(*value);
  if (!fits(whole)) return std::nullopt;
  return static_cast<Whole>(whole);
}

}  // namespace

std::optional<int16_t> roundedInt16(const std::string& text) { return roundedWhole<int16_t>(text, fitsInt16); }

std::optional<int32_t> roundedInt32(const std::string& text) { return roundedWhole<int32_t>(text, fitsInt32); }

}  // namespace grelvane::numbers
