#pragma once
// The scan shared by both parsers: the text of a numeric field read as one number, with the
// facts the two parsers check before they narrow the value.
#include <cmath>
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

// Where the bytes of a text end for its scan: at a limit, or, where the bytes are followed
// by a stop byte (a NUL, which ends every part of the text), nowhere the scan must watch.
struct UpToLimit {
  const Byte* limit;
  bool holds(const Byte* at) const { return at != limit; }
};
struct UpToStopByte {
  static constexpr bool holds(const Byte* /*at*/) { return true; }
};
// The digits from at on, within bounds, appended to value; the first byte that is not one.
template <class Bounds>
inline const Byte* takeDigits(const Byte* at, Bounds bounds, std::uint64_t& value) {
  for (; bounds.holds(at); ++at) {
    const unsigned digit = static_cast<unsigned>(*at) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;  // wraps only past the digit counts checked afterwards
  }
  return at;
}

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

// The usual number text that starts at at, within bounds, into number; the first byte after
// it. Nothing (number untouched) where the text there is not of that form, which the
// general scan then takes from its first byte. wholeOnly: the text ends before a point or
// an exponent letter, as if the usual text had none.
template <class Bounds, bool wholeOnly = false>
[[gnu::always_inline]] inline const Byte* takeUsualDecimalWithin(const Byte* at, Bounds bounds,
                                                                 UsualDecimal& number) {
  namespace ud = usual_decimal;
  if (!bounds.holds(at)) return nullptr;
  const bool negative = *at == '-';
  if (negative || *at == '+') ++at;
  std::uint64_t digits = 0;
  const Byte* const digitsStart = at;
  at = ud::takeDigits(at, bounds, digits);
  const bool point = !wholeOnly && bounds.holds(at) && *at == '.';
  int exponent = 0;
  if (point) {
    const Byte* const fractionStart = ++at;
    at = ud::takeDigits(at, bounds, digits);
    exponent = -static_cast<int>(at - fractionStart);
  }
  const auto digitCount = static_cast<std::size_t>(at - digitsStart - (point ? 1 : 0));
  if (digitCount - 1 >= ud::kMostDigits) return nullptr;  // none, or too many
  // The bytes that close a field (comma, CR) stand below the digits, the letters above.
  const bool exponentLetter =
      !wholeOnly && bounds.holds(at) && *at > '9' && ud::isExponentLetter(*at);
  if (exponentLetter) {
    ++at;
    const bool negativeExponent = bounds.holds(at) && *at == '-';
    if (bounds.holds(at) && (*at == '-' || *at == '+')) ++at;
    std::uint64_t power = 0;
    const Byte* const powerStart = at;
    at = ud::takeDigits(at, bounds, power);
    if (at == powerStart || at - powerStart > ud::kMostExponentDigits) return nullptr;
    exponent += negativeExponent ? -static_cast<int>(power) : static_cast<int>(power);
  }
  number = {.digits = digits,
            .exponent = exponent,
            .negative = negative,
            .whole = !point && !exponentLetter};
  return at;
}

// The usual number text that starts at at, before limit.
[[gnu::always_inline]] inline const Byte* takeUsualDecimal(const Byte* at, const Byte* limit,
                                                           UsualDecimal& number) {
  return takeUsualDecimalWithin(at, usual_decimal::UpToLimit{limit}, number);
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
