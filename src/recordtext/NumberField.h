#pragma once
// The usual numeric field, taken with its value in one pass over the source's bytes: a
// usual number text (see takeUsualDecimal) right at the next byte, closed by a comma or a
// CR LF in the same block, whose value needs neither rounding to an Integer nor more than
// one exact operation to a Double. It gives exactly what collecting the field under the
// numeric rules and parsing its text give, and takes the same bytes; every other field,
// and every field whose value is an error, is left to that general way, from the same
// byte.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "failure/SharedTypes.h"
#include "failure/ShortCopy.h"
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

// The forms of usual field: an Integer's (a sign and digits), or a Single's (a point and an
// exponent part too).
enum class UsualForm { WholeNumber, Decimal };

namespace usual_number {
inline constexpr std::uint64_t kMostIntegerMagnitude = 32767;
inline constexpr std::size_t kMostIntegerDigits = 5;
// The program writes a Single with at most seven digits before the point and seven after
// it (leading zeros of the fraction included), and the exact Doubles take all fourteen.
inline constexpr std::size_t kMostDigitsInARun = 7;
static_assert(nearest_double::kPowersOfTenAsIntegers[2 * kMostDigitsInARun] <
              nearest_double::kExactDoubleIntegers);

// A byte less '0', as the digit runs leave it: below ten for a digit, and wrapped round far
// above for the bytes below '0', as the comma and the CR are.
constexpr unsigned lessZero(Byte b) { return static_cast<unsigned>(b) - '0'; }

// A run of at most `most` digits at run, appended to value: the count of them, and the byte
// after them less '0' in stop, so that the look at what follows the run needs no second
// load. The loop is laid out straight, and each way out of it knows its count; a longer
// run stops at a digit, which closes no usual field.
template <std::size_t most>
[[gnu::always_inline]] inline std::size_t takeDigitRun(const Byte* run, std::uint64_t& value,
                                                       unsigned& stop) {
  std::size_t count = 0;
  for (; count != most; ++count) {
    const unsigned digit = lessZero(run[count]);
    if (digit > 9) {
      stop = digit;
      return count;
    }
    value = value * 10 + digit;
  }
  stop = lessZero(run[count]);
  return count;
}

// The same run, handed on to then(count, value, stop) with its count as a constant: each
// way out of the run goes on in a copy of its own of what follows, where the bytes taken
// are a constant too.
template <std::size_t most, std::size_t count = 0, class Then>
[[gnu::always_inline]] inline auto withDigitRun(const Byte* run, std::uint64_t value, Then then) {
  const unsigned next = lessZero(run[count]);
  if constexpr (count == most) {
    return then(std::integral_constant<std::size_t, count>{}, value, next);
  } else {
    if (next > 9) return then(std::integral_constant<std::size_t, count>{}, value, next);
    return withDigitRun<most, count + 1>(run, value * 10 + next, then);
  }
}

// The bytes that close a usual field at at, the byte there being given as stop: a comma, or
// a CR LF, which ends the line; none for any other byte.
[[gnu::always_inline]] inline std::size_t closingAt(const Byte* text, std::size_t at, unsigned stop,
                                                    FieldEnd& end) {
  using namespace field_byte;
  if (stop == lessZero(Comma)) {
    end = FieldEnd::SameLine;
    return 1;
  }
  if (stop == lessZero(Cr) && text[at + 1] == Lf) {
    end = FieldEnd::LineEnd;
    return 2;
  }
  return 0;
}
}  // namespace usual_number

// Whether the unread bytes start with a sign, which only a few fields have: the item takes
// those by a copy of its usual way of their own, so that the others' way tests no sign.
[[gnu::always_inline]] inline bool startsWithSign(Bytes unread) {
  return unread.data()[0] == '-' || unread.data()[0] == '+';
}

// How far a look at a usual field came: the field taken, or a field of no usual form, or
// the usual text up to an exponent letter, whose exponent part is looked at apart.
enum class UsualLook { Taken, Other, ExponentLetter };

// The bytes of such a field are all ordinary under the numeric rules (digits, a point,
// signs and an exponent letter), so the field's text is the number text and nothing else:
// the usual number text that takeUsualDecimal takes, with at most kMostDigitsInARun digits
// before and after the point (kMostIntegerDigits for an Integer's). A stop byte (a NUL)
// must stand behind the unread bytes, at once or after bytes that are not data: the look
// runs on to the field's closing byte without watching the end, and takes the field only
// if all of it, closing byte(s) included, lies within the unread bytes. So what stands
// behind them never changes what is taken, and nothing past the stop byte is read.
//
// This look, a Single's, goes as far as an exponent letter: at one, field holds the number
// of the text before it, and its length counts the bytes before it. withSign: what
// startsWithSign says of the unread bytes.
template <bool withSign>
[[gnu::always_inline]] inline UsualLook lookAtUsualDecimalField(Bytes unread,
                                                                UsualNumberField& field) {
  namespace un = usual_number;
  constexpr std::size_t kMostInARun = un::kMostDigitsInARun;
  const Byte* const text = unread.data();
  constexpr std::size_t digitsStart = withSign ? 1 : 0;
  std::uint64_t digits = 0;
  unsigned stop = 0;
  const std::size_t wholeDigits = un::takeDigitRun<kMostInARun>(text + digitsStart, digits, stop);
  std::size_t at = digitsStart + wholeDigits;
  int exponent = 0;
  bool whole = true;
  if (stop == un::lessZero('.')) {
    whole = false;
    ++at;
    const std::size_t fractionDigits = un::takeDigitRun<kMostInARun>(text + at, digits, stop);
    if (wholeDigits == 0 && fractionDigits == 0) return UsualLook::Other;
    at += fractionDigits;
    exponent = -static_cast<int>(fractionDigits);
  } else if (wholeDigits == 0) {
    return UsualLook::Other;
  }
  field.number = {.digits = digits,
                  .exponent = exponent,
                  .negative = withSign && text[0] == '-',
                  .whole = whole};
  const std::size_t closing = un::closingAt(text, at, stop, field.end);
  if (closing == 0) {
    if (!usual_decimal::isExponentLetter(text[at])) return UsualLook::Other;
    field.number.whole = false;
    field.length = at;
    return UsualLook::ExponentLetter;
  }
  field.length = at + closing;
  // Compared as addresses, so that the next field's start is worked out once.
  return text + field.length <= unread.data() + unread.size() ? UsualLook::Taken : UsualLook::Other;
}

// An Integer's usual field, a sign and digits, looked at as lookAtUsualDecimalField looks:
// handed on to taken(field), or else to other(). Each count of digits, and each closing,
// goes on in a copy of its own, where the field's length is a constant.
template <bool withSign, class Taken, class Other>
[[gnu::always_inline]] inline auto withUsualWholeNumberField(Bytes unread, Taken taken,
                                                             Other other) {
  namespace un = usual_number;
  const Byte* const text = unread.data();
  constexpr std::size_t kDigitsStart = withSign ? 1 : 0;
  const auto afterDigits = [=](auto count, std::uint64_t digits, unsigned stop)
      __attribute__((always_inline)) {
    constexpr std::size_t kAt = kDigitsStart + decltype(count)::value;
    const auto closedBy = [=](std::size_t closing, FieldEnd end) __attribute__((always_inline)) {
      const UsualNumberField field{.number = {.digits = digits,
                                              .exponent = 0,
                                              .negative = withSign && text[0] == '-',
                                              .whole = true},
                                   .end = end,
                                   .length = kAt + closing};
      // Compared as addresses, so that the next field's start is worked out once.
      return text + field.length <= unread.data() + unread.size() ? taken(field) : other();
    };
    if constexpr (decltype(count)::value == 0) {
      return other();
    } else {
      if (stop == un::lessZero(field_byte::Comma)) return closedBy(1, FieldEnd::SameLine);
      if (stop == un::lessZero(field_byte::Cr) && text[kAt + 1] == field_byte::Lf)
        return closedBy(2, FieldEnd::LineEnd);
      return other();
    }
  };
  return un::withDigitRun<un::kMostIntegerDigits>(text + kDigitsStart, 0, afterDigits);
}

// The rest of a field whose look stopped at its exponent letter: an optional sign, one to
// four digits and the closing byte(s), all within the unread bytes, as the look takes them.
// Field as the look left it; true where it is taken.
[[gnu::always_inline]] inline bool isUsualNumberFieldFromExponent(Bytes unread,
                                                                  UsualNumberField& field) {
  namespace un = usual_number;
  const Byte* const text = unread.data();
  std::size_t at = field.length + 1;
  const bool negativeExponent = text[at] == '-';
  if (negativeExponent || text[at] == '+') ++at;
  std::uint64_t power = 0;
  unsigned stop = 0;
  const std::size_t powerDigits =
      un::takeDigitRun<usual_decimal::kMostExponentDigits>(text + at, power, stop);
  if (powerDigits == 0) return false;
  at += powerDigits;
  const std::size_t closing = un::closingAt(text, at, stop, field.end);
  if (closing == 0) return false;
  field.number.exponent += negativeExponent ? -static_cast<int>(power) : static_cast<int>(power);
  field.length = at + closing;
  return field.length <= unread.size();
}

// The usual field of the form, the exponent part included where the form has one, looked
// at as the item looks.
template <UsualForm form>
[[gnu::always_inline]] inline bool isUsualNumberField(Bytes unread, UsualNumberField& field) {
  const bool withSign = startsWithSign(unread);
  if constexpr (form == UsualForm::WholeNumber) {
    const auto taken = [&](const UsualNumberField& found) {
      field = found;
      return true;
    };
    const auto other = [] { return false; };
    return withSign ? withUsualWholeNumberField<true>(unread, taken, other)
                    : withUsualWholeNumberField<false>(unread, taken, other);
  } else {
    const UsualLook look = withSign ? lookAtUsualDecimalField<true>(unread, field)
                                    : lookAtUsualDecimalField<false>(unread, field);
    if (look == UsualLook::ExponentLetter) return isUsualNumberFieldFromExponent(unread, field);
    return look == UsualLook::Taken;
  }
}

// A number field that the block's end cuts, joined from its two blocks: the first part
// (all the unread bytes of a block), kept here before the refill reuses the block, and the
// first bytes of the next block behind it, then a NUL, the stop byte that the usual field's
// look needs. Any usual field is shorter than the two together, so the look at the joined
// bytes sees what it would see in one block. For a source that lets 32 bytes be loaded
// behind its unread ones (a file's block), so that both parts move as whole chunks.
class JoinedNumberField {
 public:
  // Longer than any usual field: a longer first part goes the general way at once.
  static constexpr std::size_t kMostFirstPart = 24;
  static constexpr std::size_t kMostNextBytes = 2 * kChunkCopy;

  // Whether the unread bytes are all a cut field's first part that the look may go on with:
  // a few bytes, none of them one that ends or interrupts an unquoted field, so that the
  // general way collects them all as one run before it refills.
  static bool holdsFirstPart(Bytes unread) {
    const Byte* const end = unread.data() + unread.size();
    return unread.size() <= kMostFirstPart &&
           field_scan::firstSpecial<field_scan::kUnquotedNumeric>(unread.data(), end) == end;
  }

  // The first part kept, and consumed, as the general way consumes it before the refill.
  // Domain: holdsFirstPart(source.unread()).
  template <class Source>
  void keepFirstPart(Source& source) {
    static_assert(field_scan::loadPaddingOf<Source>() >= kMostNextBytes, "moved as chunks");
    const Bytes first = source.unread();
    assert(holdsFirstPart(first) && "only a cut field's first part");
    copyChunk(bytes_.data(), first.data());
    copyChunk(bytes_.data() + kChunkCopy, first.data() + kChunkCopy);
    firstPart_ = first.size();
    source.consume(first.size());
  }

  Bytes firstPart() const { return {bytes_.data(), firstPart_}; }

  // After a refill that gave the next block: the usual field of the form, with its value,
  // looked at as the item looks, in the first part and the valid ones among the first
  // kMostNextBytes bytes of the block. Where it is taken, its rest is consumed; else nothing
  // is, and the general way goes on with the first part as its collected text.
  template <UsualForm form, typename Value, bool usual(const UsualDecimal&, Value&), class Source>
  [[gnu::always_inline]] bool takenWithNextBlock(Source& source, Value& value, FieldEnd& end) {
    const Bytes next = source.unread();
    const std::size_t taken = std::min(next.size(), kMostNextBytes);
    copyChunk(bytes_.data() + firstPart_, next.data());
    copyChunk(bytes_.data() + firstPart_ + kChunkCopy, next.data() + kChunkCopy);
    bytes_[firstPart_ + taken] = field_byte::Nul;
    UsualNumberField field;
    if (!isUsualNumberField<form>(Bytes{bytes_.data(), firstPart_ + taken}, field) ||
        !usual(field.number, value)) {
      return false;
    }
    // The first part holds no closing byte, so the field reaches into the next block.
    source.consume(field.length - firstPart_);
    end = field.end;
    return true;
  }

 private:
  std::array<Byte, kMostFirstPart + kMostNextBytes + 1> bytes_;
  std::size_t firstPart_ = 0;
};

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
