// Decimal to binary64, nearest, ties to even, for the numbers that one exact operation does
// not take (those are taken inline, in the header). Two steps, each exact where it answers:
// 1. the digits times the leading 128 bits of the power of five decide the
//    rounding whenever the bits dropped below the table's cut cannot move it across a
//    halfway point (nearly always);
// 2. what the product leaves undecided, and every result that is not a normal Double, goes
//    through the standard library's correctly rounded reading of a normalised text, which
//    depends on no locale and allocates nothing.
#include "recordtext/NearestDouble.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <limits>
#include <system_error>

#include "recordtext/PowersOfFive.h"

namespace qzx {
namespace {

using nearest_double::kExactDoubleIntegers;
using nearest_double::kMaxDigits;

inline constexpr int kMaxDoublePower = 308;   // the largest Double is below 10^309
inline constexpr int kMinDoublePower = -325;  // below 10^-324 everything rounds to zero

// The binary64 layout.
inline constexpr int kSignificandBits = 53;  // the hidden bit included
inline constexpr int kExponentBias = 1023;
inline constexpr int kMaxBiasedExponent = 2046;
inline constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << (kSignificandBits - 1)) - 1;

__extension__ using Unsigned128 = unsigned __int128;

// The product of the normalised digits and the leading bits of 5^q, 192 bits, most
// significant word first.
struct Product {
  std::uint64_t high;
  std::uint64_t middle;
  std::uint64_t low;
};

constexpr Product multiply(std::uint64_t digits, const powers_of_five::LeadingBits& power) {
  const Unsigned128 lowPart = Unsigned128{digits} * power.low;
  const Unsigned128 highPart = Unsigned128{digits} * power.high;
  const Unsigned128 middle = (highPart & ~std::uint64_t{0}) + (lowPart >> 64);
  return {static_cast<std::uint64_t>((highPart >> 64) + (middle >> 64)), static_cast<std::uint64_t>(middle),
          static_cast<std::uint64_t>(lowPart)};
}

enum class Rounding { Down, Up, Undecided };

// The bits of the product below the significand, against the halfway point. The power's
// bits are cut below by less than one unit, so the true product exceeds the computed one by
// less than the digits, less than 2^64: at most one unit of the middle word. When the power
// of five is exact, so is the product, and a tie is a true tie.
constexpr Rounding roundingOf(const Product& product, int droppedHighBits, bool exact) {
  const std::uint64_t below = product.high & ((std::uint64_t{1} << droppedHighBits) - 1);
  const std::uint64_t half = std::uint64_t{1} << (droppedHighBits - 1);
  const bool restZero = product.middle == 0 && product.low == 0;
  if (below > half || (below == half && !restZero)) return Rounding::Up;
  if (exact) {
    if (below < half) return Rounding::Down;
    return Rounding::Undecided;  // a tie: the caller rounds to even
  }
  if (below == half) return Rounding::Undecided;  // just above or exactly at half
  if (below + 1 == half && product.middle == ~std::uint64_t{0}) return Rounding::Undecided;  // within 2^64 below
  return Rounding::Down;
}

}  // namespace

std::optional<double> nearestDoubleFromProduct(std::uint64_t digits, int exponent) {
  assert(digits != 0 && exponent >= powers_of_five::kMinPower && exponent <= powers_of_five::kMaxPower);
  const int leadingZeros = std::countl_zero(digits);
  const Product product = multiply(digits << leadingZeros, powers_of_five::leadingBits(exponent));
  // The product lies in [2^190, 2^192); its top 53 bits are the significand.
  const int topBit = static_cast<int>(product.high >> 63);
  const int droppedHighBits = 64 - kSignificandBits + topBit - 1;
  const bool exact = exponent >= 0 && exponent <= powers_of_five::kMaxExactPower;
  std::uint64_t significand = product.high >> droppedHighBits;
  switch (roundingOf(product, droppedHighBits, exact)) {
    case Rounding::Up: ++significand; break;
    case Rounding::Down: break;
    case Rounding::Undecided:
      if (!exact) return std::nullopt;
      significand += significand & 1;  // a tie goes to the even significand
      break;
  }
  // value = significand * 2^(droppedHighBits + 128 + binaryExponent - 127 + exponent - leadingZeros)
  int biased = kSignificandBits - 1 + droppedHighBits + 1 + powers_of_five::binaryExponent(exponent) + exponent -
               leadingZeros + kExponentBias;
  // Below the smallest normal Double the significand is shorter: the text path rounds it.
  if (biased < 1) return std::nullopt;
  if (significand == kExactDoubleIntegers) {  // the rounding carried into a new binade
    significand >>= 1;
    ++biased;
  }
  if (biased > kMaxBiasedExponent) return std::nullopt;
  return std::bit_cast<double>((static_cast<std::uint64_t>(biased) << (kSignificandBits - 1)) |
                               (significand & kFractionMask));
}

namespace {

// Domain: the leading digit's power lies within the Double range, so |exponent| < 400.
// Kept out of line: its buffer would otherwise burden the common paths.
[[gnu::noinline]] double nearestDoubleFromText(DecimalNumber number, int leadingPower) {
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
    if (leadingPower > 0) return std::numeric_limits<double>::infinity();
    return 0.0;
  }
  assert(read.ec == std::errc{} && read.ptr == end);
  return value;
}

}  // namespace

double nearestDoubleBeyondExact(DecimalNumber number) {
  assert(number.digits != 0 && number.digitCount >= 1 && number.digitCount <= kMaxDigits);
  const int leadingPower = number.digitCount - 1 + number.exponent;
  if (leadingPower > kMaxDoublePower) return std::numeric_limits<double>::infinity();
  if (leadingPower < kMinDoublePower) return 0.0;
  if (const std::optional<double> value = nearestDoubleFromProduct(number.digits, number.exponent))
    return *value;
  return nearestDoubleFromText(number, leadingPower);
}

}  // namespace qzx
