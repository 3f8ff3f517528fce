// Scanning a number text. A decimal number ignores blanks, tabs, LFs and CRs wherever they
// stand; a radix number (&H, &O or a bare &) ignores nothing. Only the first 255 characters
// of the number are looked at; whatever follows them counts as absent.
#include "recordtext/NumberScan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "recordtext/NearestDouble.h"

namespace qzx {
namespace {

inline constexpr std::size_t kWindowLength = 255;
inline constexpr int kMaxSignificantDigits = 18;
inline constexpr int kMaxExponent = 32767;
using usual_decimal::isExponentLetter;
using usual_decimal::kMaxLong;
using usual_decimal::kMinLong;

constexpr bool isLeadingSpace(Byte b) { return b == ' ' || b == '\t' || b == '\n'; }
constexpr bool isIgnoredInDecimal(Byte b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
constexpr bool isDecimalDigit(Byte b) { return b >= '0' && b <= '9'; }
constexpr Byte lowerCase(Byte b) { return (b >= 'A' && b <= 'Z') ? static_cast<Byte>(b + ('a' - 'A')) : b; }

constexpr TypeMark markOf(std::optional<Byte> b) {
  if (!b) return TypeMark::None;
  switch (*b) {
    case '!': return TypeMark::Exclamation;
    case '#': return TypeMark::Hash;
    case '%': return TypeMark::Percent;
    case '&': return TypeMark::Ampersand;
    default: return TypeMark::None;
  }
}

// The characters of a radix number, at most 255 of them, read front to back; nothing inside
// it is ignored.
class RadixWindow {
 public:
  explicit RadixWindow(Bytes text) : text_(text.first(std::min(text.size(), kWindowLength))) {}

  std::optional<Byte> peek() const {
    if (at_ == text_.size()) return std::nullopt;
    return text_[at_];
  }
  void advance() { ++at_; }

 private:
  Bytes text_;
  std::size_t at_ = 0;
};

// A decimal number is read by a cursor over its window that passes over the ignored
// characters; these loops run for every field, so they work on bare pointers.
struct DecimalCursor {
  const Byte* at;
  const Byte* end;

  explicit DecimalCursor(Bytes text) : at(text.data()), end(text.data() + std::min(text.size(), kWindowLength)) {}

  // The next character that is not ignored, or nothing at the end of the window.
  std::optional<Byte> peekKept() {
    while (at != end && isIgnoredInDecimal(*at)) ++at;
    if (at == end) return std::nullopt;
    return *at;
  }
  // Consumes an optional "+" or "-"; true for "-".
  bool takeSign() {
    const std::optional<Byte> c = peekKept();
    if (c != '+' && c != '-') return false;
    ++at;
    return c == '-';
  }
};

// The digits of a decimal mantissa as they are kept: the first 18 significant digits and
// the power of ten of the last one kept.
struct Mantissa {
  std::uint64_t digits = 0;
  int digitCount = 0;
  int exponent = 0;
  bool anyDigit = false;
  bool point = false;
};

// Digits with at most one point; blanks, tabs, LFs and CRs between them are passed over.
// Leading zeros leave the digits at 0 and only place the point; a digit beyond the 18th is
// dropped but still counts for the magnitude before the point.
Mantissa scanMantissa(DecimalCursor& in) {
  // Locals rather than the struct's fields, so that the loop keeps them in registers.
  std::uint64_t digits = 0;
  int digitCount = 0;
  int exponent = 0;
  bool anyDigit = false;
  bool point = false;
  for (; in.at != in.end; ++in.at) {
    const unsigned digit = static_cast<unsigned>(*in.at) - '0';
    if (digit <= 9) {
      anyDigit = true;
      if (digitCount < kMaxSignificantDigits) {
        digits = digits * 10 + digit;
        digitCount += digits != 0 ? 1 : 0;
        exponent -= point ? 1 : 0;
      } else {
        exponent += point ? 0 : 1;
      }
    } else if (*in.at == '.' && !point) {
      point = true;
    } else if (!isIgnoredInDecimal(*in.at)) {
      break;
    }
  }
  return {digits, digitCount, exponent, anyDigit, point};
}

// After the exponent letter: an optional sign and digits, clamped at 32767 with its sign.
int scanExponent(DecimalCursor& in) {
  const bool negative = in.takeSign();
  int magnitude = 0;
  for (std::optional<Byte> c = in.peekKept(); c && isDecimalDigit(*c); c = in.peekKept()) {
    magnitude = std::min(magnitude * 10 + (*c - '0'), kMaxExponent);
    ++in.at;
  }
  return negative ? -magnitude : magnitude;
}

NumberScan scanDecimal(Bytes text) {
  DecimalCursor in{text};
  NumberScan scan;
  const bool negative = in.takeSign();
  const Mantissa mantissa = scanMantissa(in);
  int exponent = 0;
  bool exponentLetter = false;
  if (const std::optional<Byte> c = in.peekKept(); c && isExponentLetter(*c)) {
    exponentLetter = true;
    ++in.at;
    exponent = scanExponent(in);
  }
  scan.mark = markOf(in.peekKept());
  if (mantissa.digits != 0) {
    const double magnitude =
        nearestDouble({mantissa.digits, mantissa.digitCount, mantissa.exponent + exponent});
    if (std::isinf(magnitude)) {
      scan.tooLarge = true;
      return scan;
    }
    scan.value = negative ? -magnitude : magnitude;
  }
  scan.plain = mantissa.anyDigit && !mantissa.point && !exponentLetter && scan.value >= kMinLong &&
               scan.value <= kMaxLong;
  return scan;
}

constexpr std::optional<int> radixDigitValue(Byte b, int radix) {
  int value = 0;
  if (isDecimalDigit(b)) {
    value = b - '0';
  } else if (const Byte lower = lowerCase(b); lower >= 'a' && lower <= 'f') {
    value = lower - 'a' + 10;
  } else {
    return std::nullopt;
  }
  if (value >= radix) return std::nullopt;
  return value;
}

inline constexpr std::uint64_t kTwoTo31 = std::uint64_t{1} << 31;
inline constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
inline constexpr std::int32_t kMaxWord = 65535;
inline constexpr std::int32_t kWordModulus = 65536;
inline constexpr std::int32_t kMinNegativeWord = 32768;

// The value of radix digits: modulo 2^32 as a signed 32-bit number, or as a 16-bit one when
// it fits in 16 bits and no "&" asks for the long reading.
double radixValue(std::uint64_t digits, bool negative, TypeMark mark) {
  const auto bits = static_cast<std::uint32_t>(negative ? (kTwoTo32 - digits) : digits);
  const auto value = static_cast<std::int32_t>(bits);
  if (value >= 0 && value <= kMaxWord && mark != TypeMark::Ampersand)
    return value >= kMinNegativeWord ? value - kWordModulus : value;
  return value;
}

// Domain: text begins with "&".
NumberScan scanRadix(Bytes text) {
  text = text.subspan(1);
  int radix = 8;
  if (!text.empty() && lowerCase(text.front()) == 'h') {
    radix = 16;
    text = text.subspan(1);
  } else if (!text.empty() && lowerCase(text.front()) == 'o') {
    text = text.subspan(1);
  }
  RadixWindow in{text};
  NumberScan scan;
  const std::optional<Byte> sign = in.peek();
  const bool negative = sign == '-';
  if (sign == '+' || sign == '-') in.advance();
  std::uint64_t digits = 0;
  bool anyDigit = false;
  bool beyond32Bits = false;
  for (std::optional<Byte> c = in.peek(); c; c = in.peek()) {
    const std::optional<int> digit = radixDigitValue(*c, radix);
    if (!digit) break;
    anyDigit = true;
    digits = digits * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(*digit);
    if (digits >= kTwoTo32) {
      beyond32Bits = true;
      digits = kTwoTo32;  // held there: the number is too large whatever follows
    }
    in.advance();
  }
  scan.mark = markOf(in.peek());
  if (!anyDigit) return scan;
  if (beyond32Bits) {
    // Not settled by the format; reading it as an overflow keeps a wrong value out.
    scan.tooLarge = true;
    return scan;
  }
  scan.value = radixValue(digits, negative, scan.mark);
  scan.plain = negative ? digits <= kTwoTo31 : digits < kTwoTo31;
  return scan;
}

}  // namespace

// Out of line, so that the usual text costs no more than its own walk.
[[gnu::noinline]] NumberScan scanAnyNumberText(Bytes fieldText) {
  const auto start = std::find_if_not(fieldText.begin(), fieldText.end(), isLeadingSpace);
  const Bytes text = fieldText.subspan(static_cast<std::size_t>(start - fieldText.begin()));
  if (!text.empty() && text.front() == '&') return scanRadix(text);
  return scanDecimal(text);
}

NumberScan scanNumberText(Bytes fieldText) {
  const Byte* const end = fieldText.data() + fieldText.size();
  UsualDecimal number;
  if (const Byte* const after = takeUsualDecimal(fieldText.data(), end, number);
      after != nullptr && after == end)
    return scanOfUsualDecimal(number);
  return scanAnyNumberText(fieldText);
}

}  // namespace qzx
