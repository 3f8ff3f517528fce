#pragma once
// The usual numeric field, taken with its value in one pass over the source's bytes: a
// usual number text (see takeUsualDecimal) right at the next byte, closed by a comma or a
// CR LF in the same block, whose value needs neither rounding to an Integer nor more than
// one exact operation to a Double. It gives exactly what collecting the field under the
// numeric rules and parsing its text give, and takes the same bytes; every other field,
// and every field whose value is an error, is left to that general way, from the same
// byte.
#include <cstddef>
#include <cstdint>

#include "failure/SharedTypes.h"
#include "recordtext/FieldScan.h"
#include "recordtext/NearestDouble.h"
#include "recordtext/NumberScan.h"

namespace qzx {

// A usual numeric field found at the start of a block's unread bytes.
struct UsualNumberField {
  UsualDecimal number;
  FieldEnd end = FieldEnd::SameLine;
  std::size_t length = 0;  // the field's bytes with the comma or the CR LF after it
};

namespace usual_number {
inline constexpr std::uint64_t kMostIntegerMagnitude = 32767;
inline constexpr std::size_t kMostIntegerDigits = 5;
// The program writes a Single with at most seven digits before the point and seven after
// it (leading zeros of the fraction included), and the exact Doubles take all fourteen.
inline constexpr std::size_t kMostDigitsInARun = 7;
static_assert(nearest_double::kPowersOfTenAsIntegers[2 * kMostDigitsInARun] <
              nearest_double::kExactDoubleIntegers);
}  // namespace usual_number

// The bytes of such a field are all ordinary under the numeric rules (digits, a point,
// signs and an exponent letter), so the field's text is the number text and nothing else.
// A stop byte (a NUL) must stand behind the unread bytes, at once or after bytes that are
// not data: the look runs on to the field's closing byte without watching the end, and
// takes the field only if all of it, closing byte(s) included, lies within the unread
// bytes. So what stands behind them never changes what is taken, and nothing past the stop
// byte is read. wholeOnly: only a sign and the digits of an Integer, which is all an
// Integer's usual field takes.
template <bool wholeOnly = false>
[[gnu::always_inline]] inline bool isUsualNumberField(Bytes unread, UsualNumberField& field) {
  using namespace field_byte;
  using Bounds = usual_decimal::UpToStopByte<wholeOnly ? usual_number::kMostIntegerDigits
                                                       : usual_number::kMostDigitsInARun>;
  const Byte* const text = unread.data();
  const std::size_t textLength =
      takeUsualDecimalWithin<Bounds, wholeOnly>(text, Bounds{}, field.number);
  if (textLength == 0) return false;
  std::size_t closing = 0;
  if (text[textLength] == Comma) {
    field.end = FieldEnd::SameLine;
    closing = 1;
  } else if (text[textLength] == Cr && text[textLength + 1] == Lf) {
    field.end = FieldEnd::LineEnd;
    closing = 2;
  } else {
    return false;
  }
  field.length = textLength + closing;
  return field.length <= unread.size();
}

// The Integer of a whole number within the Integer range (as is, no rounding); false for
// any other number.
inline bool usualInteger(const UsualDecimal& number, Integer& value) {
  const std::uint64_t most = usual_number::kMostIntegerMagnitude + (number.negative ? 1 : 0);
  if (!number.whole || number.digits > most) return false;
  const auto magnitude = static_cast<std::int32_t>(number.digits);
  value = static_cast<Integer>(number.negative ? -magnitude : magnitude);
  return true;
}

// The Single of a number that one exact operation takes to the nearest Double; false for
// any other number. Such a Double lies below 2^53 * 10^22, far inside the Single range.
inline bool usualSingle(const UsualDecimal& number, Single& value) {
  double magnitude = 0;
  if (!nearestDoubleExactly(number.digits, number.exponent, magnitude)) return false;
  // A zero mantissa is +0 whatever its sign.
  value = static_cast<Single>(number.negative && number.digits != 0 ? -magnitude : magnitude);
  return true;
}

}  // namespace qzx
