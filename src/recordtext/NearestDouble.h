#pragma once
// Decimal to binary64, correctly rounded: nearest, ties to even.
#include <cstdint>
#include <optional>

namespace qzx {

// A decimal number of at most 18 significant digits: digits times ten to the power exponent.
struct DecimalNumber {
  std::uint64_t digits;  // 1 to 10^18 - 1, without leading zeros
  int digitCount;        // the number of decimal digits in digits
  int exponent;
};

// The nearest Double; nothing when it would round beyond the largest Double. Values too
// small for a Double become a subnormal or zero.
std::optional<double> nearestDouble(DecimalNumber number);

}  // namespace qzx
