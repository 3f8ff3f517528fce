// Exact products and quotients of two Doubles are correctly rounded, so a number whose
// digits and power of ten are both exact Doubles needs one operation. Every other number goes
// through the standard library's correctly rounded reading of a normalised text, which
// depends on no locale and allocates nothing.
#include "recordtext/NearestDouble.h"

#include <array>
#include <cassert>
#include <charconv>
#include <system_error>

namespace qzx {
namespace {

inline constexpr std::uint64_t kExactDoubleIntegers = std::uint64_t{1} << 53;
inline constexpr int kMaxExactPowerOfTen = 22;  // 10^22 is the largest exact Double power
inline constexpr int kMaxDoublePower = 308;     // the largest Double is below 10^309
inline constexpr int kMinDoublePower = -325;    // below 10^-324 everything rounds to zero
inline constexpr int kMaxDigits = 18;

constexpr std::array<double, kMaxExactPowerOfTen + 1> kExactPowersOfTen = [] {
  std::array<double, kMaxExactPowerOfTen + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// Domain: the leading digit's power lies within the Double range, so |exponent| < 400.
// Kept out of line: its buffer would otherwise burden the common exact path.
[[gnu::noinline]] std::optional<double> nearestDoubleFromText(DecimalNumber number, int leadingPower) {
  // The digits, "e", the exponent's sign and at most three exponent digits.
  std::array<char, kMaxDigits + 5> text{};
  std::size_t length = static_cast<std::size_t>(number.digitCount);
  std::uint64_t digits = number.digits;
  for (std::size_t at = length; at > 0; digits /= 10) text[--at] = static_cast<char>('0' + digits % 10);
  text[length++] = 'e';
  if (number.exponent < 0) text[length++] = '-';
  const int exponent = number.exponent < 0 ? -number.exponent : number.exponent;
  assert(exponent < 1000);
  for (int unit = 100; unit != 0; unit /= 10) text[length++] = static_cast<char>('0' + exponent / unit % 10);
  const char* const end = text.data() + length;
  double value = 0;
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  if (read.ec == std::errc::result_out_of_range) {
    if (leadingPower > 0) return std::nullopt;
    return 0.0;
  }
  assert(read.ec == std::errc{} && read.ptr == end);
  return value;
}

}  // namespace

std::optional<double> nearestDouble(DecimalNumber number) {
  assert(number.digits != 0 && number.digitCount >= 1 && number.digitCount <= kMaxDigits);
  if (number.digits <= kExactDoubleIntegers) {
    const auto digits = static_cast<double>(number.digits);
    if (number.exponent >= 0 && number.exponent <= kMaxExactPowerOfTen)
      return digits * kExactPowersOfTen[static_cast<std::size_t>(number.exponent)];
    if (number.exponent < 0 && number.exponent >= -kMaxExactPowerOfTen)
      return digits / kExactPowersOfTen[static_cast<std::size_t>(-number.exponent)];
  }
  const int leadingPower = number.digitCount - 1 + number.exponent;
  if (leadingPower > kMaxDoublePower) return std::nullopt;
  if (leadingPower < kMinDoublePower) return 0.0;
  return nearestDoubleFromText(number, leadingPower);
}

}  // namespace qzx
