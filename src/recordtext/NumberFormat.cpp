// The formatter: an Integer or a Single as number text. The magnitude becomes at most seven
// significant digits D (trailing zeros removed) whose last digit has the power of ten e;
// the text is then laid out in fixed form, or in exponent form when e is below -7 or the
// digits would reach more than 7 places before the point.
//
// The digits are worked as one word of eight digit bytes, the most significant in the word's
// lowest byte, and each form is laid out by storing whole words, the lowest byte first in
// memory whatever the machine's byte order: a store may reach past the end of the text, but
// never past the room the caller gives (kNumberTextRoom).
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recordtext/NumberText.h"
#include "recordtext/SevenDigits.h"
#include "recordtext/SingleLayout.h"

namespace qzx {
namespace {

using Word = std::uint64_t;

inline constexpr int kDigitBudget = 7;
inline constexpr int kLowestFixedPower = -7;  // last digit at most 7 places after the point
inline constexpr Word kZeroDigits = 0x3030303030303030;  // '0' in every byte
inline constexpr Word kLowByte = 0xFF;

// The word's bytes from its lowest: as they stand on a little-endian machine, byte-reversed
// on a big-endian one (one reversing store where the processor has it).
void storeWord(char* to, Word word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(to, &word, sizeof word);
}

// Domain: n below 10^8. Its eight decimal digits as the values 0 to 9, one a byte, the most
// significant in the lowest byte, leading zeros included. The halves of four digits go to the
// two 32-bit lanes, each lane v to v / 100 and v % 100 in its 16-bit lanes, each of those w
// to w / 10 and w % 10 in its bytes; every quotient is a product with a reciprocal, exact
// in its range, and no lane carries into the next.
Word eightDigitValues(std::uint32_t n) {
  assert(n < 100'000'000);
  Word lanes = (n / 10'000) | (Word{n % 10'000} << 32);
  Word high = ((lanes * 10486) >> 20) & 0x0000007F0000007F;  // v / 100 for v below 10^4
  lanes = high | ((lanes - high * 100) << 16);
  high = ((lanes * 103) >> 10) & 0x000F000F000F000F;  // w / 10 for w below 100
  return high | ((lanes - high * 10) << 8);
}

// D as characters in the lowest bytes of a word, followed by '0' bytes: the seven digits of
// the rounding, and how many of them are left when the trailing zeros go.
struct DigitWord {
  Word chars;
  int length;  // n
};

// Domain: digits from 1000000 to 9999999.
DigitWord digitWordOf(std::uint32_t digits) {
  assert(digits >= 1'000'000 && digits < 10'000'000);
  // Eight digits, the last of them a zero; the bytes of the zeros at the end, from the top,
  // are the trailing zeros and that one.
  const Word values = eightDigitValues(digits * 10);
  return {values | kZeroDigits, 8 - std::countl_zero(values) / 8};
}

char digitAt(Word chars, int index) { return static_cast<char>((chars >> (8 * index)) & kLowByte); }

// Writes at most 12 bytes.
std::size_t layOutExponentForm(const DigitWord& d, int exponent, char* to) {
  to[0] = digitAt(d.chars, 0);
  std::size_t at = 1;
  if (d.length > 1) {
    to[1] = '.';
    storeWord(to + 2, d.chars >> 8);
    at = static_cast<std::size_t>(d.length) + 1;
  }
  const int magnitude = std::abs(exponent);
  assert(magnitude < 100);
  to[at] = 'E';
  to[at + 1] = exponent >= 0 ? '+' : '-';
  to[at + 2] = static_cast<char>('0' + magnitude / 10);
  to[at + 3] = static_cast<char>('0' + magnitude % 10);
  return at + 4;
}

// The body of a Single's text (no sign place) for D whose seventh digit has the power
// seventhPower. Writes at most kNumberTextRoom - 1 bytes, so that a minus sign fits before.
std::size_t layOutBody(const DigitWord& d, int seventhPower, char* to) {
  const int lastPower = seventhPower + kDigitBudget - d.length;  // e
  const int beforePoint = seventhPower + kDigitBudget;           // n + e
  if (lastPower < kLowestFixedPower || beforePoint > kDigitBudget) {
    return layOutExponentForm(d, beforePoint - 1, to);
  }
  const auto places = static_cast<std::size_t>(std::abs(beforePoint));
  if (lastPower >= 0) {  // D and e zeros: the first n + e digits of the word
    storeWord(to, d.chars);
    return places;
  }
  if (beforePoint > 0) {  // at most 15 bytes: the point after at most 6 digits
    storeWord(to, d.chars);
    to[places] = '.';
    storeWord(to + places + 1, d.chars >> (8 * places));
    return static_cast<std::size_t>(d.length) + 1;
  }
  // At most 15 bytes: D starts at most 6 zeros after the point.
  to[0] = '.';
  storeWord(to + 1, kZeroDigits);
  storeWord(to + 1 + places, d.chars);
  return 1 + places + static_cast<std::size_t>(d.length);
}

// The plain decimal digits of a whole number below 10^7, without leading zeros (zero keeps
// its one digit). The one and two digits of small numbers, the most common, take no word.
// Writes at most 8 bytes.
std::size_t layOutWholeNumber(std::uint32_t n, char* to) {
  assert(n < 10'000'000);
  if (n < 10) {
    to[0] = static_cast<char>('0' + n);
    return 1;
  }
  if (n < 100) {
    const std::uint32_t tens = (n * 103) >> 10;  // n / 10 for n below 100
    to[0] = static_cast<char>('0' + tens);
    to[1] = static_cast<char>('0' + (n - tens * 10));
    return 2;
  }
  const Word values = eightDigitValues(n);
  const int leadingZeros = std::countr_zero(values) / 8;
  storeWord(to, (values >> (8 * leadingZeros)) | kZeroDigits);
  return static_cast<std::size_t>(8 - leadingZeros);
}

// A whole number below 10^7 (zero included, negative zero too) has at most seven digits,
// all exact, and is written in fixed form: its text is its plain digits.
std::size_t layOutSingleBody(Single value, char* to) {
  constexpr Single kFirstWithEightDigits = 10'000'000;
  const Single magnitude = std::abs(value);
  if (magnitude < kFirstWithEightDigits) {
    const auto whole = static_cast<std::uint32_t>(magnitude);
    if (static_cast<Single>(whole) == magnitude) return layOutWholeNumber(whole, to);
  }
  const DecimalDigits rounded = sevenDigits(value);
  return layOutBody(digitWordOf(rounded.digits), rounded.exponent, to);
}

// At most five digits: exact, and always in fixed form, where the trailing zeros the
// digits lose come back before the point. So the body is the plain decimal digits.
std::size_t layOutIntegerBody(Integer value, char* to) {
  return layOutWholeNumber(static_cast<std::uint32_t>(std::abs(static_cast<int>(value))), to);
}

char* asChars(Byte* to) { return reinterpret_cast<char*>(to); }

// The sign place, then the body.
template <typename Value, typename LayOutBody>
NumberText format(Value value, bool negative, LayOutBody layOutBody) {
  NumberText text;
  text.chars[0] = negative ? '-' : ' ';
  text.length = static_cast<std::uint8_t>(1 + layOutBody(value, text.chars.data() + 1));
  return text;
}

// The minus sign where there is one, then the body.
template <typename Value, typename LayOutBody>
std::size_t layOut(Value value, bool negative, LayOutBody layOutBody, Byte* to) {
  char* const at = asChars(to);
  at[0] = '-';
  const std::size_t sign = negative ? 1 : 0;
  return sign + layOutBody(value, at + sign);
}

}  // namespace

NumberText formatInteger(Integer value) { return format(value, value < 0, layOutIntegerBody); }

NumberText formatSingle(Single value) {
  return format(value, single_layout::isNegative(value) && value != 0, layOutSingleBody);
}

std::size_t layOutInteger(Integer value, Byte* to) {
  return layOut(value, value < 0, layOutIntegerBody, to);
}

std::size_t layOutSingle(Single value, Byte* to) {
  return layOut(value, single_layout::isNegative(value) && value != 0, layOutSingleBody, to);
}

}  // namespace qzx
