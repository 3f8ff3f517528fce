// Decimal to Double against a slow reference: glibc's strtod, correctly rounded, on the
// normalised text of the same digits and power of ten. The 128-bit product step is checked
// on its own as well: whatever it answers is the nearest Double, and it leaves ties it
// cannot see and results outside the normal Doubles to the text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recordtext/NearestDouble.h"
#include "recordtext/PowersOfFive.h"

namespace qzx {
namespace {

__extension__ using Unsigned128 = unsigned __int128;

int digitCountOf(std::uint64_t digits) { return static_cast<int>(std::to_string(digits).size()); }

// The reference: infinity where the number rounds beyond the largest Double.
double strtodOf(std::uint64_t digits, int exponent) {
  const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}

std::string bitsOf(std::optional<double> value) {
  if (!value) return "undecided";
  if (std::isinf(*value)) return "too large";
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*value)));
  return text;
}

void expectNearest(std::uint64_t digits, int exponent) {
  const double expected = strtodOf(digits, exponent);
  const double actual = nearestDouble({digits, digitCountOf(digits), exponent});
  const auto same = [](std::optional<double> a, double b) {
    return a && std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(b);
  };
  ASSERT_TRUE(same(actual, expected)) << digits << "e" << exponent << ": expected " << bitsOf(expected)
                                      << ", got " << bitsOf(actual);
  if (exponent < powers_of_five::kMinPower || exponent > powers_of_five::kMaxPower) return;
  if (const std::optional<double> product = nearestDoubleFromProduct(digits, exponent)) {
    ASSERT_TRUE(same(product, expected)) << digits << "e" << exponent << " by the product: expected "
                                         << bitsOf(expected) << ", got " << bitsOf(product);
    ASSERT_TRUE(std::isnormal(*product)) << digits << "e" << exponent;
  }
}

TEST(NearestDouble, MatchesTheReferenceOnRandomNumbers) {
  std::mt19937_64 random{20240601};
  std::uniform_int_distribution<int> digitCount{1, 18};
  std::uniform_int_distribution<int> wideExponent{-350, 315};
  std::uniform_int_distribution<int> singleExponent{-60, 45};  // where the Singles of the file lie
  for (int i = 0; i < 300'000; ++i) {
    const int count = i % 3 == 0 ? 18 : digitCount(random);  // long digits miss the exact path
    std::uint64_t low = 1;
    for (int k = 1; k < count; ++k) low *= 10;
    const std::uint64_t digits = std::uniform_int_distribution<std::uint64_t>{low, low * 10 - 1}(random);
    expectNearest(digits, i % 2 == 0 ? singleExponent(random) : wideExponent(random));
  }
}

// Exact halfway points between two Doubles: an odd 54-bit integer times a power of two.
// With 5^q dividing it, it is an integer of at most 17 digits times 10^q.
TEST(NearestDouble, RoundsExactHalfwayPointsToEven) {
  std::mt19937_64 random{7};
  const std::uint64_t twoTo53 = std::uint64_t{1} << 53;
  for (int q = 0; q <= 23; ++q) {
    std::uint64_t power = 1;
    for (int k = 0; k < q; ++k) power *= 5;
    for (int i = 0; i < 200; ++i) {
      std::uint64_t odd = std::uniform_int_distribution<std::uint64_t>{twoTo53 / power + 1, 2 * twoTo53 / power}(random);
      odd |= 1;
      if (odd * power <= twoTo53 || odd * power >= 2 * twoTo53) continue;
      expectNearest(odd, q);
      const double value = nearestDouble({odd, digitCountOf(odd), q});
      ASSERT_TRUE(std::isfinite(value));
      // Even: the last bit of the significand is clear.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value) & 1, 0u) << odd << "e" << q;
      // The power of five is exact here, so the product itself sees the tie.
      EXPECT_TRUE(nearestDoubleFromProduct(odd, q)) << odd << "e" << q;
    }
  }
  // Below the point the power of five is not exact: the product cannot tell a tie from a
  // value just above it and leaves it to the text.
  for (const std::uint64_t odd : {twoTo53 + 1, twoTo53 + 3, 2 * twoTo53 - 1}) {
    for (const auto& [digits, exponent] : {std::pair{odd * 5, -1}, std::pair{odd * 25, -2}}) {
      expectNearest(digits, exponent);
      EXPECT_FALSE(nearestDoubleFromProduct(digits, exponent)) << digits << "e" << exponent;
    }
  }
}

TEST(NearestDouble, ReadsTheEdgesOfTheDoubleRange) {
  const struct {
    std::uint64_t digits;
    int exponent;
  } rows[] = {
      {17976931348623157, 292},    // the largest Double
      {179769313486231580, 291},   // rounds down to it
      {179769313486231581, 291},   // beyond the halfway point to 2^1024: too large
      {999999999999999999, 291},   // the largest leading power the range check lets through
      {9, 308},
      {1, 309},
      {22250738585072014, -324},   // the smallest normal Double
      {22250738585072011, -324},   // just below it: a subnormal
      {22250738585072012, -324},   // rounds up to the smallest normal
      {49406564584124654, -340},   // the smallest subnormal
      {24703282292062328, -340},   // just above half of it
      {24703282292062327, -340},   // just below half of it: zero
      {1, -324}, {3, -324},
      {100000000000000000, -342},  // the lowest power of the table
      {1, -325}, {1, -326},
      {9007199254740993, 0},       // 2^53 + 1: a tie, to the even 2^53
      {9007199254740995, 0},       // 2^53 + 3: a tie, to the even 2^53 + 4
      {123456789012345678, -30}, {123456789012345678, 22}, {123456789012345678, 23},
      {9007199254740992, 23}, {9007199254740992, -23},
  };
  for (const auto& row : rows) expectNearest(row.digits, row.exponent);
  // Results that are not normal Doubles never come from the product.
  EXPECT_FALSE(nearestDoubleFromProduct(22250738585072011, -324));
  EXPECT_FALSE(nearestDoubleFromProduct(49406564584124654, -340));
  EXPECT_FALSE(nearestDoubleFromProduct(9, 308));
}

// The table's leading bits are 5^q cut, never rounded up: for 5^k within 64 bits,
// T(-k) * 5^k <= 2^n < (T(-k) + 1) * 5^k and T(k) is 5^k shifted up to 128 bits.
// The digit count from the bit length, at every edge where either changes.
TEST(NearestDouble_DecimalDigitCount, CountsTheDigitsAtEveryPowerOfTenAndOfTwo) {
  std::vector<std::uint64_t> edges;
  for (std::uint64_t power = 1; power < 1'000'000'000'000'000'000u; power *= 10) {
    edges.insert(edges.end(), {power - 1, power, power + 1});
  }
  for (int bit = 0; bit < 60; ++bit) {
    const std::uint64_t power = std::uint64_t{1} << bit;
    edges.insert(edges.end(), {power - 1, power, power + 1});
  }
  for (const std::uint64_t digits : edges) {
    if (digits == 0) continue;
    EXPECT_EQ(decimalDigitCount(digits), digitCountOf(digits)) << digits;
  }
}

TEST(NearestDouble_PowersOfFive, LeadingBitsAreTruncatedPowers) {
  std::uint64_t power = 1;
  for (int k = 0; k <= 27; ++k, power *= 5) {
    const auto& positive = powers_of_five::leadingBits(k);
    const Unsigned128 bits = (Unsigned128{positive.high} << 64) | positive.low;
    const int shift = 127 - powers_of_five::binaryExponent(k);
    EXPECT_EQ(bits, Unsigned128{power} << shift) << "5^" << k;
    if (k == 0) continue;
    // T(-k) * 5^k in 192 bits against 2^n, n = 127 - binaryExponent(-k).
    const auto& negative = powers_of_five::leadingBits(-k);
    const Unsigned128 low = Unsigned128{negative.low} * power;
    const Unsigned128 high = Unsigned128{negative.high} * power + (low >> 64);
    const int n = 127 - powers_of_five::binaryExponent(-k);
    ASSERT_GE(n, 128);
    ASSERT_LT(n, 192);
    // Below 2^n: the top word of the product is below 2^(n - 128)...
    const Unsigned128 limit = Unsigned128{1} << (n - 64);
    EXPECT_LT(high, limit) << "5^-" << k;
    // ...and adding 5^k once more reaches it.
    const Unsigned128 lowPlus = (low & ~std::uint64_t{0}) + power;
    EXPECT_GE(high + (lowPlus >> 64), limit) << "5^-" << k;
  }
}

}  // namespace
}  // namespace qzx
