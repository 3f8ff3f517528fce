// Seven-digit rounding by exact integer arithmetic. The magnitude m * 2^q is scaled by
// 10^s so that seven digits stand before the point; 10^s = 5^s * 2^s, so the scaling is one
// multiplication (s >= 0) or one division (s < 0) by a power of five, and a shift. For every
// Single the operands fit in 128 bits, so nothing is approximated.
#include "recordtext/SevenDigits.h"

#include <array>
#include <bit>
#include <cassert>

namespace qzx {
namespace {

__extension__ using Wide = unsigned __int128;

inline constexpr std::uint32_t kSevenDigitsLow = 1'000'000;
inline constexpr std::uint32_t kSevenDigitsEnd = 10'000'000;
inline constexpr int kSevenDigitsPower = 6;  // the power of ten of kSevenDigitsLow

// 5^0 to 5^51; 5^51 (a scale for the smallest subnormal) is the largest any Single needs.
inline constexpr int kMaxPowerOfFive = 51;
constexpr std::array<Wide, kMaxPowerOfFive + 1> kPowersOfFive = [] {
  std::array<Wide, kMaxPowerOfFive + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

// floor(x) and floor(x + 1/2) of the scaled magnitude x.
struct Scaled {
  std::uint64_t truncated;
  std::uint64_t rounded;
};

// Domain: s from -33 to 51, and m * 2^q * 10^s below 10^8.
Scaled scaleByPowerOfTen(single_layout::BinaryValue magnitude, int s) {
  assert(s >= -kMaxPowerOfFive && s <= kMaxPowerOfFive);
  if (s >= 0) {
    Wide product = 0;
    [[maybe_unused]] const bool overflow =
        __builtin_mul_overflow(Wide{magnitude.significand}, kPowersOfFive[static_cast<std::size_t>(s)], &product);
    assert(!overflow);
    const int shift = magnitude.exponent + s;
    if (shift >= 0) {
      const auto exact = static_cast<std::uint64_t>(product << shift);
      return {exact, exact};
    }
    const int right = -shift;
    assert(right < 128);
    return {static_cast<std::uint64_t>(product >> right),
            static_cast<std::uint64_t>(((product >> (right - 1)) + 1) >> 1)};
  }
  // x = m * 2^(q - u) / 5^u with u = -s; the power of two goes to whichever side keeps
  // both operands integers.
  const int u = -s;
  const int twos = magnitude.exponent - u;
  const Wide numerator = Wide{magnitude.significand} << (twos > 0 ? twos : 0);
  const Wide denominator = kPowersOfFive[static_cast<std::size_t>(u)] << (twos < 0 ? -twos : 0);
  const Wide quotient = numerator / denominator;
  const Wide remainder = numerator % denominator;
  const bool halfOrMore = remainder >= denominator - remainder;
  return {static_cast<std::uint64_t>(quotient), static_cast<std::uint64_t>(quotient + halfOrMore)};
}

// floor(log10(2^binaryPower)), for |binaryPower| up to 2620.
constexpr int floorLog10OfPowerOfTwo(int binaryPower) { return (binaryPower * 78913) >> 18; }

}  // namespace

DecimalDigits sevenDigits(single_layout::BinaryValue magnitude) {
  assert(magnitude.significand != 0);
  // 1. The decimal power p of the leading digit is the estimate or one more.
  const int binaryPower = magnitude.exponent + static_cast<int>(std::bit_width(magnitude.significand)) - 1;
  int leadingPower = floorLog10OfPowerOfTwo(binaryPower);
  Scaled scaled = scaleByPowerOfTen(magnitude, kSevenDigitsPower - leadingPower);
  if (scaled.truncated >= kSevenDigitsEnd) {
    ++leadingPower;
    scaled = scaleByPowerOfTen(magnitude, kSevenDigitsPower - leadingPower);
  }
  assert(scaled.truncated >= kSevenDigitsLow && scaled.truncated < kSevenDigitsEnd);
  // 2. A carry through seven nines gives 1000000 one power higher.
  if (scaled.rounded == kSevenDigitsEnd) return {kSevenDigitsLow, leadingPower - kSevenDigitsPower + 1};
  return {static_cast<std::uint32_t>(scaled.rounded), leadingPower - kSevenDigitsPower};
}

}  // namespace qzx
