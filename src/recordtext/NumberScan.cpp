// Scanning a number text. A decimal number ignores blanks, tabs, LFs and CRs wherever they
// stand; a radix number (&H, &O or a bare &) ignores nothing. Only the first 255 characters
// of the number are looked at; whatever follows them counts as absent.
#include "recordtext/NumberScan.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "recordtext/NearestDouble.h"

namespace qzx {
namespace {

inline constexpr std::size_t kWindowLength = 255;
inline constexpr int kMaxSignificantDigits = 18;
inline constexpr int kMaxExponent = 32767;
inline constexpr double kMinLong = -2147483648.0;
inline constexpr double kMaxLong = 2147483647.0;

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

// The characters of a number, at most 255 of them, read front to back.
class Window {
 public:
  explicit Window(Bytes text) : text_(text.first(std::min(text.size(), kWindowLength))) {}

  std::optional<Byte> peek() const {
    if (at_ == text_.size()) return std::nullopt;
    return text_[at_];
  }
  void advance() { ++at_; }
  // Decimal numbers only: the next character that is not ignored.
  std::optional<Byte> peekKept() {
    while (at_ < text_.size() && isIgnoredInDecimal(text_[at_])) ++at_;
    return peek();
  }
  // Decimal numbers only: the run of digits that starts here, up to the next other
  // character, whether it is ignored or not.
  Bytes digitRun() const {
    std::size_t end = at_;
    while (end < text_.size() && isDecimalDigit(text_[end])) ++end;
    return text_.subspan(at_, end - at_);
  }
  void advance(std::size_t count) { at_ += count; }

 private:
  Bytes text_;
  std::size_t at_ = 0;
};

// The digits of a decimal mantissa as they are kept: the first 18 significant digits and
// the power of ten of the last one kept.
struct Mantissa {
  std::uint64_t digits = 0;
  int digitCount = 0;
  int exponent = 0;
  bool anyDigit = false;
  bool point = false;

  void addDigit(int digit) {
    anyDigit = true;
    if (digitCount == 0 && digit == 0) {
      if (point) --exponent;  // a leading zero only places the point
    } else if (digitCount < kMaxSignificantDigits) {
      digits = digits * 10 + static_cast<std::uint64_t>(digit);
      ++digitCount;
      if (point) --exponent;
    } else if (!point) {
      ++exponent;  // dropped, but it still counts for the magnitude
    }
  }
};

Mantissa scanMantissa(Window& in) {
  Mantissa mantissa;
  for (std::optional<Byte> c = in.peekKept(); c; c = in.peekKept()) {
    if (isDecimalDigit(*c)) {
      const Bytes run = in.digitRun();
      for (const Byte digit : run) mantissa.addDigit(digit - '0');
      in.advance(run.size());
      continue;
    }
    if (*c == '.' && !mantissa.point) {
      mantissa.point = true;
    } else {
      break;
    }
    in.advance();
  }
  return mantissa;
}

// Consumes an optional "+" or "-"; true for "-".
template <typename Peek>
bool takeSign(Window& in, Peek peek) {
  const std::optional<Byte> c = peek(in);
  if (c != '+' && c != '-') return false;
  in.advance();
  return c == '-';
}

// After the exponent letter: an optional sign and digits, clamped at 32767 with its sign.
int scanExponent(Window& in) {
  const bool negative = takeSign(in, [](Window& w) { return w.peekKept(); });
  int magnitude = 0;
  for (std::optional<Byte> c = in.peekKept(); c && isDecimalDigit(*c); c = in.peekKept()) {
    magnitude = std::min(magnitude * 10 + (*c - '0'), kMaxExponent);
    in.advance();
  }
  return negative ? -magnitude : magnitude;
}

NumberScan scanDecimal(Bytes text) {
  Window in{text};
  NumberScan scan;
  const bool negative = takeSign(in, [](Window& w) { return w.peekKept(); });
  const Mantissa mantissa = scanMantissa(in);
  int exponent = 0;
  bool exponentLetter = false;
  if (const std::optional<Byte> c = in.peekKept(); c && (lowerCase(*c) == 'e' || lowerCase(*c) == 'd')) {
    exponentLetter = true;
    in.advance();
    exponent = scanExponent(in);
  }
  scan.mark = markOf(in.peekKept());
  if (mantissa.digits != 0) {
    const std::optional<double> magnitude =
        nearestDouble({mantissa.digits, mantissa.digitCount, mantissa.exponent + exponent});
    if (!magnitude) {
      scan.tooLarge = true;
      return scan;
    }
    scan.value = negative ? -*magnitude : *magnitude;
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
  Window in{text};
  NumberScan scan;
  const bool negative = takeSign(in, [](Window& w) { return w.peek(); });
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

NumberScan scanNumberText(Bytes fieldText) {
  const auto start = std::find_if_not(fieldText.begin(), fieldText.end(), isLeadingSpace);
  const Bytes text = fieldText.subspan(static_cast<std::size_t>(start - fieldText.begin()));
  if (!text.empty() && text.front() == '&') return scanRadix(text);
  return scanDecimal(text);
}

}  // namespace qzx
