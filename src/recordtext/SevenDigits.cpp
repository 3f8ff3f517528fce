// Seven-digit rounding. The magnitude m * 2^q is scaled by 10^s so that seven digits stand
// before the point, and the scaled value x is rounded to a whole number.
//
// The quick way scales in Double: one product of the magnitude (exact in a Double) and 10^s
// (within a few units of the last place), so x is known within 2^-23. That decides the
// rounding unless x lies within kUndecided of a half; those few values, and only those, take
// the exact way.
//
// The exact way works in integers: 10^s = 5^s * 2^s, so the scaling is one multiplication
// (s >= 0) or one division (s < 0) by a power of five, and a shift. For every Single the
// operands fit in 128 bits, so nothing is approximated.
#include "recordtext/SevenDigits.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>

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

// The decimal power of the leading digit is this estimate or one more.
int estimatedLeadingPower(single_layout::BinaryValue magnitude) {
  const int binaryPower =
      magnitude.exponent + static_cast<int>(std::bit_width(magnitude.significand)) - 1;
  return floorLog10OfPowerOfTwo(binaryPower);
}

// The scales the quick way uses: from the largest Single's (3.402823E+38, one below the
// estimate's scale) to the smallest subnormal's (1.401298E-45).
inline constexpr int kLowestScale = kSevenDigitsPower - 38 - 1;
inline constexpr int kHighestScale = kSevenDigitsPower + 45;
static_assert(kHighestScale == kMaxPowerOfFive);

// 10^k for k from 0 to 22 is exact in a Double.
constexpr double exactPowerOfTen(int k) {
  double power = 1;
  for (int i = 0; i < k; ++i) power *= 10;
  return power;
}

// 10^s as a Double within three roundings: a product or quotient of exact powers.
constexpr double powerOfTen(int s) {
  constexpr int kExactUpTo = 22;
  double magnitude = 1;
  for (int left = s < 0 ? -s : s; left > 0; left -= kExactUpTo) {
    magnitude *= exactPowerOfTen(left < kExactUpTo ? left : kExactUpTo);
  }
  return s < 0 ? 1 / magnitude : magnitude;
}

constexpr std::array<double, kHighestScale - kLowestScale + 1> kPowersOfTen = [] {
  std::array<double, kHighestScale - kLowestScale + 1> powers{};
  for (int s = kLowestScale; s <= kHighestScale; ++s)
    powers[static_cast<std::size_t>(s - kLowestScale)] = powerOfTen(s);
  return powers;
}();

// The magnitude of a Single as a Double, which holds it exactly, subnormals included, and
// the power of two of its leading bit, read from the Double's own exponent.
struct DoubleMagnitude {
  double value;
  int binaryPower;
};

DoubleMagnitude doubleMagnitudeOf(Single value) {
  constexpr int kDoubleExponentBias = 1023;
  constexpr int kDoubleFractionBits = 52;
  constexpr std::uint64_t kDoubleSignBit = std::uint64_t{1} << 63;
  const std::uint64_t bits =
      std::bit_cast<std::uint64_t>(static_cast<double>(value)) & ~kDoubleSignBit;
  return {std::bit_cast<double>(bits),
          static_cast<int>(bits >> kDoubleFractionBits) - kDoubleExponentBias};
}

// A scaled value this close to a half (or closer) is left to the exact way: far more than
// the quick way's error, which is below 2^-23 for any scaled value below 10^8.
inline constexpr double kUndecided = 0x1p-20;

// The magnitude times 10^(6 - leadingPower): seven digits before the point where the
// leading digit has that power.
double scaledForSevenDigits(double value, int leadingPower) {
  const int scale = kSevenDigitsPower - leadingPower;
  return value * kPowersOfTen[static_cast<std::size_t>(scale - kLowestScale)];
}

// The seven digits by the quick way, or digits 0 where it cannot decide.
DecimalDigits quickSevenDigits(Single single) {
  const auto [value, binaryPower] = doubleMagnitudeOf(single);
  int leadingPower = floorLog10OfPowerOfTwo(binaryPower);
  double scaled = scaledForSevenDigits(value, leadingPower);
  if (scaled >= kSevenDigitsEnd) scaled = scaledForSevenDigits(value, ++leadingPower);
  // Adding 2^52 to a value below 2^52 leaves its nearest whole number in the Double's low
  // bits; what the value is off that number is exact. Off by a half or nearly, it is left
  // to the exact way, so the nearest is the rounding wherever it counts.
  constexpr double kWholeNumberShift = 0x1p52;
  const double shifted = scaled + kWholeNumberShift;
  const double off = scaled - (shifted - kWholeNumberShift);
  if (std::abs(off) > 0.5 - kUndecided) return {0, 0};
  const auto rounded = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted));
  // A carry through seven nines gives 1000000 one power higher, as a scaled value a hair
  // below 10^7 does, whichever side of the estimate it fell.
  if (rounded == kSevenDigitsEnd) return {kSevenDigitsLow, leadingPower - kSevenDigitsPower + 1};
  if (rounded < kSevenDigitsLow)
    return {0, 0};  // never for a sound estimate; the exact way decides
  return {rounded, leadingPower - kSevenDigitsPower};
}

}  // namespace

DecimalDigits sevenDigits(Single value) {
  assert(value != 0);
  const DecimalDigits quick = quickSevenDigits(value);
  if (quick.digits != 0) return quick;
  return exactSevenDigits(single_layout::decompose(value));
}

DecimalDigits exactSevenDigits(single_layout::BinaryValue magnitude) {
  assert(magnitude.significand != 0);
  // 1. The decimal power p of the leading digit is the estimate or one more.
  int leadingPower = estimatedLeadingPower(magnitude);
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
