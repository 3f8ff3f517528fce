// The scan against a slow reference that reads the rules one at a time: the window cut
// first, the ignored characters removed, then sign, mantissa, exponent and mark read from
// what is left, and the value from strtod on the normalised text of the first 18
// significant digits. Random texts from the characters that matter, with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "NumberTextTestSupport.h"
#include "recordtext/NumberScan.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

// Reads each random text twice, once with scanNumberText and once with the plain reader below, and
// demands the same value bits, tooLarge, plain and mark. referenceScan passes over leading blanks
// and hands the rest to the radix or the decimal reader. Each of these consumes its view from the
// front, so whatever is left when the digits stop is where the mark is looked for. One test draws
// mixed characters to reach odd forms, the other well-formed numbers to strain the value.
constexpr std::size_t kWindow = 255;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The cast relies on each TypeMark having its character's code as its value. Only the first
// character left counts, so "5x%" has no mark.
TypeMark markOf(std::string_view rest) {
  if (rest.empty()) return TypeMark::None;
  switch (rest.front()) {
    case '!': case '#': case '%': case '&': return static_cast<TypeMark>(rest.front());
    default: return TypeMark::None;
  }
}

// Takes the window already cut, so ignored characters have used up places in it before they are
// removed here.
NumberScan referenceDecimal(std::string_view window) {
  std::string kept;
  for (const char c : window)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept += c;
  std::string_view in = kept;
  const bool negative = !in.empty() && in.front() == '-';
  if (!in.empty() && (in.front() == '-' || in.front() == '+')) in.remove_prefix(1);
  std::string wholeDigits;  // every mantissa digit, in order
  // Zero is a real position, as in ".5", so -1 stands for no point.
  int pointAfter = -1;      // the number of digits before the point, if there is one
  // A second point ends the mantissa: "1.5.3" is read as 1.5 with ".3" left over.
  while (!in.empty() && (isDigit(in.front()) || (in.front() == '.' && pointAfter < 0))) {
    if (in.front() == '.') {
      pointAfter = static_cast<int>(wholeDigits.size());
    } else {
      wholeDigits += in.front();
    }
    in.remove_prefix(1);
  }
  bool letter = false;
  long exponent = 0;
  if (!in.empty() && (lower(in.front()) == 'e' || lower(in.front()) == 'd')) {
    // The letter counts even with no digits after it: "1E" has exponent 0 but is not plain.
    letter = true;
    in.remove_prefix(1);
    const bool negativeExponent = !in.empty() && in.front() == '-';
    if (!in.empty() && (in.front() == '-' || in.front() == '+')) in.remove_prefix(1);
    while (!in.empty() && isDigit(in.front())) {
      exponent = std::min(exponent * 10 + (in.front() - '0'), 32767L);
      in.remove_prefix(1);
    }
    if (negativeExponent) exponent = -exponent;
  }
  NumberScan scan;
  // The mark is set before the early return below, because an overflow must still report it.
  scan.mark = markOf(in);
  // With zeros alone the value stays at positive zero, even after a minus sign.
  const std::size_t first = wholeDigits.find_first_not_of('0');
  if (first != std::string::npos) {
    // digits d1..dn with the point after p of them: value = d1..dn * 10^(p - n).
    const int before = pointAfter < 0 ? static_cast<int>(wholeDigits.size()) : pointAfter;
    const std::string significant = wholeDigits.substr(first, 18);
    // For "0012.345E2" the point follows 4 digits, 2 zeros are skipped and 5 digits are kept, so
    // the power is 4 - 2 - 5 + 2 = -1 and 12345e-1 is 1234.5. Digits beyond the eighteenth raise
    // the power by leaving the kept count at 18.
    const long power = before - static_cast<long>(first) - static_cast<long>(significant.size()) + exponent;
    const double magnitude = std::strtod((significant + "e" + std::to_string(power)).c_str(), nullptr);
    if (std::isinf(magnitude)) {
      scan.tooLarge = true;
      return scan;
    }
    scan.value = negative ? -magnitude : magnitude;
  }
  // A plain number is digits with an optional sign, without point or exponent letter, in the range
  // of 32 signed bits. "%" alone has no digits and so is not plain.
  scan.plain = !wholeDigits.empty() && pointAfter < 0 && !letter && scan.value >= -2147483648.0 &&
               scan.value <= 2147483647.0;
  return scan;
}

// The text must start with "&", which is removed unseen. Without a letter after it the digits are
// octal.
NumberScan referenceRadix(std::string_view text) {
  text.remove_prefix(1);
  int radix = 8;
  if (!text.empty() && lower(text.front()) == 'h') {
    radix = 16;
    text.remove_prefix(1);
  } else if (!text.empty() && lower(text.front()) == 'o') {
    text.remove_prefix(1);
  }
  // The window is cut after the prefix, so "&H" takes none of its 255 places.
  std::string_view in = text.substr(0, kWindow);
  const bool negative = !in.empty() && in.front() == '-';
  if (!in.empty() && (in.front() == '-' || in.front() == '+')) in.remove_prefix(1);
  std::uint64_t digits = 0;
  bool any = false;
  bool beyond = false;
  for (; !in.empty(); in.remove_prefix(1)) {
    const char c = lower(in.front());
    // 99 is above both radixes, so a character that is no digit stops the loop just as an 8 stops
    // an octal number.
    const int digit = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
    if (digit >= radix) break;
    any = true;
    digits = digits * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    beyond = beyond || digits >= (std::uint64_t{1} << 32);
    // Holding the count at 2^32 keeps a long run of digits from wrapping the 64 bits back to a
    // small number.
    if (beyond) digits = std::uint64_t{1} << 32;
  }
  NumberScan scan;
  scan.mark = markOf(in);
  if (!any) return scan;
  if (beyond) {
    scan.tooLarge = true;
    return scan;
  }
  // The minus is applied as two's complement: "&H-1" gives 2^32 - 1, whose 32 bits read as -1.
  const auto bits = static_cast<std::uint32_t>(negative ? (std::uint64_t{1} << 32) - digits : digits);
  std::int32_t value = static_cast<std::int32_t>(bits);
  // Without "&", the upper half of 16 bits is negative: 65535 becomes -1.
  if (value >= 0 && value <= 65535 && scan.mark != TypeMark::Ampersand && value >= 32768) value -= 65536;
  scan.value = value;
  // Judged on the digits, not the value: FFFFFFFF reads as -1 but is not plain, and 80000000 is
  // plain only after a minus.
  scan.plain = negative ? digits <= (std::uint64_t{1} << 31) : digits < (std::uint64_t{1} << 31);
  return scan;
}

NumberScan referenceScan(std::string_view text) {
  // For a text of nothing but blanks the search gives npos, which min turns into the whole length.
  // CR is not passed over here, so "\r&H1F" goes to the decimal reader and its "&" is just a mark.
  text.remove_prefix(std::min(text.find_first_not_of(" \t\n"), text.size()));
  if (!text.empty() && text.front() == '&') return referenceRadix(text);
  return referenceDecimal(text.substr(0, kWindow));
}

// The value is shown as bits, so that zeros of different sign or neighbouring Doubles look
// different in a message.
std::string describe(const NumberScan& scan) {
  char text[96];
  std::snprintf(text, sizeof text, "value 0x%016llX tooLarge %d plain %d mark %d",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(scan.value)), scan.tooLarge, scan.plain,
                static_cast<int>(scan.mark));
  return text;
}

// ASSERT leaves only this function, so the calling loops go on to their next text after a
// mismatch.
void expectAsReference(const std::string& text) {
  const NumberScan expected = referenceScan(text);
  const NumberScan actual = scanNumberText(test::bytesOf(text));
  const bool same = std::bit_cast<std::uint64_t>(actual.value) == std::bit_cast<std::uint64_t>(expected.value) &&
                    actual.tooLarge == expected.tooLarge && actual.plain == expected.plain &&
                    actual.mark == expected.mark;
  ASSERT_TRUE(same) << "text " << test::hex(text) << "\n  expected " << describe(expected) << "\n  got      "
                    << describe(actual);
}

// Short texts from every character the rules name, and long ones of digits and ignored
// characters that reach past the window.
std::string randomText(std::mt19937_64& random) {
  // Repeating characters sets how often they are drawn: digits are frequent enough here for
  // numbers to form.
  static constexpr std::string_view kAny = "0123456789012345678901234567890123456789..  \t\n\r+-+-EeDdHhOo!#%&&x\"";
  static constexpr std::string_view kLong = "00000000001234567890123456789     \t\n\r.";
  const bool isLong = random() % 8 == 0;
  const std::string_view alphabet = isLong ? kLong : kAny;
  // Long texts have 200 to 299 drawn characters, so their ends fall on both sides of the window's
  // limit.
  const std::size_t length = isLong ? 200 + random() % 100 : random() % 32;
  std::string text;
  if (random() % 4 == 0) text = random() % 2 == 0 ? "&" : "&H";
  for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  // An ending added to a long text tests whether an exponent or a mark near the limit is seen, cut
  // or missed.
  if (isLong && random() % 2 == 0) text += random() % 2 == 0 ? "E-3%" : "&";
  return text;
}

TEST(NumberScan, MatchesTheReferenceOnRandomTexts) {
  std::mt19937_64 random{1979};
  for (int i = 0; i < 200'000; ++i) expectAsReference(randomText(random));
}

// Numbers as they stand in files, with exponents across the Double range and more than 18
// digits, in both the fixed and the exponent form.
TEST(NumberScan, MatchesTheReferenceOnRandomNumbers) {
  std::mt19937_64 random{1980};
  std::uniform_int_distribution<int> digitCount{1, 24};
  std::uniform_int_distribution<int> exponent{-360, 330};
  for (int i = 0; i < 100'000; ++i) {
    std::string digits(static_cast<std::size_t>(digitCount(random)), '0');
    for (char& c : digits) c = static_cast<char>('0' + random() % 10);
    // The point may come before the first digit or after the last, as in ".12" and "12.".
    const std::size_t point = random() % (digits.size() + 1);
    std::string text = (random() % 2 == 0 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
    // A quarter of the texts keep the fixed form. As all have a point, none is plain.
    if (random() % 4 != 0) text += "E" + std::to_string(exponent(random));
    expectAsReference(text);
  }
}

}  // namespace
}  // namespace qzx
