#pragma once
// Decimal to binary64, correctly rounded: nearest, ties to even.
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qzx {

// A decimal number of at most 18 significant digits: digits times ten to the power exponent.
struct DecimalNumber {
  std::uint64_t digits;  // 1 to 10^18 - 1, without leading zeros
  int digitCount;        // the number of decimal digits in digits
  int exponent;
};

// The nearest Double of a number that nearestDouble does not take in one exact operation.
double nearestDoubleBeyondExact(DecimalNumber number);

// The step of nearestDoubleBeyondExact that multiplies the digits by the leading 128 bits
// of the power of five: the nearest Double when that product decides it and it is a normal
// Double, else nothing (the caller then reads a normalised text). Domain: 1 <= digits <
// 10^18 and -342 <= exponent <= 308.
std::optional<double> nearestDoubleFromProduct(std::uint64_t digits, int exponent);

namespace nearest_double {

inline constexpr std::uint64_t kExactDoubleIntegers = std::uint64_t{1} << 53;
inline constexpr int kMaxExactPowerOfTen = 22;  // 10^22 is the largest exact Double power
inline constexpr int kMaxDigits = 18;

inline constexpr std::array<double, kMaxExactPowerOfTen + 1> kExactPowersOfTen = [] {
  std::array<double, kMaxExactPowerOfTen + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

inline constexpr std::array<std::uint64_t, kMaxDigits + 1> kPowersOfTenAsIntegers = [] {
  std::array<std::uint64_t, kMaxDigits + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

}  // namespace nearest_double

// Digits and a power of ten that are both exact Doubles: one correctly rounded product or
// quotient gives the nearest Double. False, with value untouched, for any other number.
inline bool nearestDoubleExactly(std::uint64_t digits, int exponent, double& value) {
  namespace nd = nearest_double;
  if (digits > nd::kExactDoubleIntegers) return false;
  // Exact within 2^53, and the signed conversion is the cheaper one.
  const auto exactDigits = static_cast<double>(static_cast<std::int64_t>(digits));
  if (exponent == 0) {  // a whole number, the most usual: no operation at all
    value = exactDigits;
    return true;
  }
  // The other usual texts have no exponent letter: a power of ten to divide by.
  const auto down = 0U - static_cast<unsigned>(exponent);
  if (down <= static_cast<unsigned>(nd::kMaxExactPowerOfTen)) {
    value = exactDigits / nd::kExactPowersOfTen[down];
    return true;
  }
  if (exponent > 0 && exponent <= nd::kMaxExactPowerOfTen) {
    value = exactDigits * nd::kExactPowersOfTen[static_cast<std::size_t>(exponent)];
    return true;
  }
  return false;
}

// The nearest Double; infinity when it would round beyond the largest Double. Values too
// small for a Double become a subnormal or zero. Inline for the common case, the one exact
// operation. The answer is a bare Double, so that the common case hands it over in a
// register.
inline double nearestDouble(DecimalNumber number) {
  assert(number.digits != 0 && number.digitCount >= 1 &&
         number.digitCount <= nearest_double::kMaxDigits);
  if (double value = 0; nearestDoubleExactly(number.digits, number.exponent, value)) return value;
  return nearestDoubleBeyondExact(number);
}

// The number of decimal digits of digits, from its bit length: 1233 / 4096 is just above
// log10(2), so the estimate is the count or one less. Domain: 1 <= digits < 10^18.
inline int decimalDigitCount(std::uint64_t digits) {
  namespace nd = nearest_double;
  assert(digits != 0 && digits < nd::kPowersOfTenAsIntegers.back());
  const auto bits = static_cast<int>(std::bit_width(digits));
  const int estimate = (bits * 1233) >> 12;
  return estimate +
         (digits >= nd::kPowersOfTenAsIntegers[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

}  // namespace qzx
