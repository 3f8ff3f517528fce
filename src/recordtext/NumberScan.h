#pragma once
// The scan shared by both parsers: the text of a numeric field read as one number, with the
// facts the two parsers check before they narrow the value.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "failure/SharedTypes.h"
#include "recordtext/NearestDouble.h"

namespace qzx {

// The type mark that may follow a number.
enum class TypeMark : char {
  None = 0,
  Exclamation = '!',  // Single
  Hash = '#',         // Double
  Percent = '%',      // Integer
  Ampersand = '&',    // long integer
};

struct NumberScan {
  double value = 0;       // 0 when the text holds no digit
  bool tooLarge = false;  // the magnitude rounds beyond the largest Double
  bool plain = false;     // an integer without point or exponent that fits in 32 bits
  TypeMark mark = TypeMark::None;
};

// Never fails: text without a number scans as 0.
NumberScan scanNumberText(Bytes fieldText);

// The same scan the general way alone, without the quick way for the usual text (see
// takeUsualDecimal), which must give the same for every text it takes.
NumberScan scanAnyNumberText(Bytes fieldText);

namespace usual_decimal {

inline constexpr int kMostDigits = 18;         // all of them significant, so none is dropped
inline constexpr int kMostExponentDigits = 4;  // below the clamp at 32767
inline constexpr double kMinLong = -2147483648.0;
inline constexpr double kMaxLong = 2147483647.0;

constexpr bool isExponentLetter(Byte b) {
  const auto lower = static_cast<Byte>(b | 0x20);
  return lower == 'e' || lower == 'd';
}

// Where the bytes of a text end for its scan: after a count of them.
struct UpToCount {
  std::size_t count;
  bool holds(std::size_t at) const { return at != count; }
};

// The digits of text from at on, within bounds, appended to value; where the first byte that
// is not one stands. The scan counts bytes from the text's start rather than moving a
// pointer, so that the count of bytes taken never waits for the text's address.
template <class Bounds>
inline std::size_t takeDigits(const Byte* text, std::size_t at, Bounds bounds,
                              std::uint64_t& value) {
  for (; bounds.holds(at); ++at) {
    const unsigned digit = static_cast<unsigned>(text[at]) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;  // wraps only past the digit counts checked afterwards
  }
  return at;
}

// Keeps the rare way of a test a branch of its own. As a select, the count of bytes taken
// would wait for the byte tested, and the next field's start waits for that count.
[[gnu::always_inline]] inline void keepAsBranch() { asm(""); }  // NOLINT

}  // namespace usual_decimal

// The usual number text, as the program itself writes it and as people write it: an
// optional sign, digits with at most one point among them (at most 18, at least one), and
// optionally an exponent letter, an optional sign and one to four digits; nothing ignored
// and no mark. Its parts, as the general scan reads them: all its digits are significant
// digits, none dropped, and the exponent needs no clamp.
struct UsualDecimal {
  std::uint64_t digits = 0;  // every digit, leading zeros included
  int exponent = 0;          // the power of ten of the last digit
  bool negative = false;
  bool whole = false;  // no point and no exponent letter
};

// The usual number text at the start of text, within bounds, into number; the count of its
// bytes. None (number untouched) where the text there is not of that form, which the
// general scan then takes from its first byte.
template <class Bounds>
[[gnu::always_inline]] inline std::size_t takeUsualDecimalWithin(const Byte* text, Bounds bounds,
                                                                 UsualDecimal& number) {
  namespace ud = usual_decimal;
  if (!bounds.holds(0)) return 0;
  const bool negative = text[0] == '-';
  std::size_t digitsStart = 0;
  if (negative || text[0] == '+') {
    ud::keepAsBranch();
    digitsStart = 1;
  }
  std::uint64_t digits = 0;
  std::size_t at = ud::takeDigits(text, digitsStart, bounds, digits);
  const bool point = bounds.holds(at) && text[at] == '.';
  int exponent = 0;
  if (point) {
    const std::size_t fractionStart = ++at;
    at = ud::takeDigits(text, at, bounds, digits);
    exponent = -static_cast<int>(at - fractionStart);
  }
  const std::size_t digitCount = at - digitsStart - (point ? 1 : 0);
  if (digitCount - 1 >= ud::kMostDigits) return 0;  // none, or too many
  // The bytes that close a field (comma, CR) stand below the digits, the letters above.
  const bool exponentLetter = bounds.holds(at) && text[at] > '9' && ud::isExponentLetter(text[at]);
  if (exponentLetter) {
    ++at;
    const bool negativeExponent = bounds.holds(at) && text[at] == '-';
    if (bounds.holds(at) && (text[at] == '-' || text[at] == '+')) ++at;
    std::uint64_t power = 0;
    const std::size_t powerStart = at;
    at = ud::takeDigits(text, at, bounds, power);
    if (at == powerStart || at - powerStart > ud::kMostExponentDigits) return 0;
    exponent += negativeExponent ? -static_cast<int>(power) : static_cast<int>(power);
  }
  number = {.digits = digits,
            .exponent = exponent,
            .negative = negative,
            .whole = !point && !exponentLetter};
  if (at == 0) __builtin_unreachable();  // a digit at least: the caller's test for none folds
  return at;
}

// The usual number text that starts at at, before limit; the first byte after it, or
// nothing.
[[gnu::always_inline]] inline const Byte* takeUsualDecimal(const Byte* at, const Byte* limit,
                                                           UsualDecimal& number) {
  const std::size_t length = takeUsualDecimalWithin(
      at, usual_decimal::UpToCount{static_cast<std::size_t>(limit - at)}, number);
  return length == 0 ? nullptr : at + length;
}

// The scan of a usual number text, as scanNumberText gives it.
inline NumberScan scanOfUsualDecimal(const UsualDecimal& number) {
  namespace ud = usual_decimal;
  // A zero mantissa is +0 whatever its sign.
  if (number.digits == 0) return {.value = 0, .tooLarge = false, .plain = number.whole};
  double magnitude = 0;
  if (!nearestDoubleExactly(number.digits, number.exponent, magnitude)) {
    magnitude = nearestDoubleBeyondExact(
        {number.digits, decimalDigitCount(number.digits), number.exponent});
    if (std::isinf(magnitude)) return {.value = 0, .tooLarge = true, .plain = false};
  }
  const double value = number.negative ? -magnitude : magnitude;
  return {.value = value,
          .tooLarge = false,
          .plain = number.whole && value >= ud::kMinLong && value <= ud::kMaxLong};
}

}  // namespace qzx
