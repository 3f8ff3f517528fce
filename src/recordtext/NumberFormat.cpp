// The formatter: an Integer or a Single as number text. The magnitude becomes at most seven
// significant digits D (trailing zeros removed) whose last digit has the power of ten e;
// the text is then laid out in fixed form, or in exponent form when e is below -7 or the
// digits would reach more than 7 places before the point.
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "recordtext/NumberText.h"
#include "recordtext/SevenDigits.h"
#include "recordtext/SingleLayout.h"

namespace qzx {
namespace {

inline constexpr int kDigitBudget = 7;
inline constexpr int kLowestFixedPower = -7;  // last digit at most 7 places after the point

// Significant digits without trailing zeros, most significant first.
struct DigitString {
  std::array<char, kDigitBudget> chars{};
  int length = 0;  // n
  int power = 0;   // e: the power of ten of the last digit
};

// Domain: digits from 1 to 9999999.
DigitString digitStringOf(std::uint32_t digits, int power) {
  assert(digits != 0 && digits < 10'000'000);
  while (digits % 10 == 0) {
    digits /= 10;
    ++power;
  }
  DigitString result;
  result.power = power;
  char* const first = result.chars.data();
  result.length =
      static_cast<int>(std::to_chars(first, first + result.chars.size(), digits).ptr - first);
  return result;
}

class TextBuilder {
 public:
  void put(char c) {
    assert(text_.length < text_.chars.size());
    text_.chars[text_.length++] = c;
  }
  void putRepeated(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
  void putDigits(const DigitString& d, int from, int to) {
    for (int i = from; i < to; ++i) put(d.chars[static_cast<std::size_t>(i)]);
  }
  NumberText text() const { return text_; }

 private:
  NumberText text_;
};

void putExponentForm(TextBuilder& out, const DigitString& d) {
  out.putDigits(d, 0, 1);
  if (d.length > 1) {
    out.put('.');
    out.putDigits(d, 1, d.length);
  }
  const int exponent = d.length - 1 + d.power;
  out.put('E');
  out.put(exponent >= 0 ? '+' : '-');
  const int magnitude = std::abs(exponent);
  assert(magnitude < 100);
  out.put(static_cast<char>('0' + magnitude / 10));
  out.put(static_cast<char>('0' + magnitude % 10));
}

void putFixedForm(TextBuilder& out, const DigitString& d) {
  const int beforePoint = d.length + d.power;
  if (beforePoint <= 0) {
    out.put('.');
    out.putRepeated('0', -beforePoint);
    out.putDigits(d, 0, d.length);
  } else if (d.power >= 0) {
    out.putDigits(d, 0, d.length);
    out.putRepeated('0', d.power);
  } else {
    out.putDigits(d, 0, beforePoint);
    out.put('.');
    out.putDigits(d, beforePoint, d.length);
  }
}

NumberText layOut(bool negative, const DigitString& d) {
  TextBuilder out;
  out.put(negative ? '-' : ' ');
  if (d.power < kLowestFixedPower || d.length + d.power > kDigitBudget)
    putExponentForm(out, d);
  else
    putFixedForm(out, d);
  return out.text();
}

NumberText zeroText() {
  TextBuilder out;
  out.put(' ');
  out.put('0');
  return out.text();
}

}  // namespace

// At most five digits: exact, and always in fixed form, where the trailing zeros the
// digits lose come back before the point. So the text is the sign place and the plain
// decimal digits.
NumberText formatInteger(Integer value) {
  NumberText text;
  text.chars[0] = value < 0 ? '-' : ' ';
  const auto magnitude = static_cast<std::uint32_t>(std::abs(static_cast<int>(value)));
  char* const first = text.chars.data();
  const char* const end = std::to_chars(first + 1, first + text.chars.size(), magnitude).ptr;
  text.length = static_cast<std::uint8_t>(end - first);
  return text;
}

NumberText formatSingle(Single value) {
  if (value == 0) return zeroText();  // negative zero included
  const DecimalDigits rounded = sevenDigits(single_layout::decompose(value));
  return layOut(single_layout::isNegative(value), digitStringOf(rounded.digits, rounded.exponent));
}

}  // namespace qzx
