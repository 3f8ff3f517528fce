// The parsers: the Integer or Single of a numeric field's text, and errors 13 and 6 in their
// order. Texts are tables of rows; Singles are compared by their bit patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "NumberTextTestSupport.h"
#include "recordtext/NumberScan.h"
#include "recordtext/NumberText.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::bitsText;
using test::outcomeOf;

// Runs tables of texts through parseInteger and parseSingle by way of outcomeOf, which catches
// RunEnd and returns its code, so a failure can be compared like a value. The row helpers check
// the code first and the value only where no failure is expected. Two tests go below the parsers
// to scanNumberText, because rounding to a Single would hide differences in the Double. The last
// one draws random texts from a fixed seed and takes strtod as its measure.
inline constexpr FailureCode kNone = 0;
inline constexpr FailureCode k6 = error::Overflow;
inline constexpr FailureCode k13 = error::TypeMismatch;

struct IntegerRow {
  std::string text;
  FailureCode failure;
  Integer value;
};

// The 0 in a failing row is only a filler and is never compared. EXPECT rather than ASSERT lets
// the remaining rows run after a mismatch, and the text is shown in hex because some rows hold
// tabs and line ends.
void expectIntegerRows(const std::vector<IntegerRow>& rows) {
  for (const IntegerRow& row : rows) {
    const test::Outcome<Integer> outcome = outcomeOf(parseInteger, row.text);
    EXPECT_EQ(outcome.failure, row.failure) << "text " << test::hex(row.text);
    if (row.failure == kNone) {
      EXPECT_EQ(outcome.value, row.value) << "text " << test::hex(row.text);
    }
    // The non-raising reading agrees with parseInteger on every row.
    const std::optional<Integer> probed = integerFieldValue(test::bytesOf(row.text));
    // integerFieldValue has one answer for both errors: an overflow such as "32768" and a type
    // mismatch such as "5.0%" each give no value.
    EXPECT_EQ(probed.has_value(), row.failure == kNone) << "text " << test::hex(row.text);
    // Both conditions are needed: probed guards the dereference, and the expected failure guards
    // against comparing with a filler value.
    if (probed && row.failure == kNone) {
      EXPECT_EQ(*probed, row.value) << "text " << test::hex(row.text);
    }
  }
}

struct SingleRow {
  std::string text;
  FailureCode failure;
  Single value;
};

// Comparing bits tells the two zeros apart, which == would not: "-0" must give 0x00000000, and a
// result of 0x80000000 fails the row.
void expectSingleRows(const std::vector<SingleRow>& rows) {
  for (const SingleRow& row : rows) {
    const test::Outcome<Single> outcome = outcomeOf(parseSingle, row.text);
    EXPECT_EQ(outcome.failure, row.failure) << "text " << test::hex(row.text);
    if (row.failure == kNone) {
      EXPECT_EQ(test::bitsOf(outcome.value), test::bitsOf(row.value))
          << "text " << test::hex(row.text) << ": expected " << bitsText(row.value) << ", got "
          << bitsText(outcome.value);
    }
  }
}

// Being a std::string, it lets a row join it to a literal with +, which two literals do not allow.
const std::string kQuote = "\"";

TEST(NumberParse_Integer, ReadsEveryExample) {
  expectIntegerRows({
      {"7", kNone, 7}, {"+7", kNone, 7}, {"007", kNone, 7}, {"7abc", kNone, 7},
      {"-5", kNone, -5},
      {"-0", kNone, 0},
      {"2.5", kNone, 2},
      {"3.5", kNone, 4},
      {"-1.5", kNone, -2},
      {"-2.5", kNone, -2},
      {"0.5", kNone, 0}, {"-0.5", kNone, 0}, {"0.49999", kNone, 0},
      {"32767", kNone, 32767},
      {"-32768", kNone, -32768},
      {"32768", k6, 0}, {"-32769", k6, 0}, {"4E4", k6, 0}, {"1E10", k6, 0}, {"99999999999", k6, 0},
      {"32767.5", k6, 0},
      {"-32768.5", kNone, -32768},
      {"1E4", kNone, 10000},
      {"1E-1", kNone, 0},
      {"5%", kNone, 5}, {"5#", kNone, 5}, {"5!", kNone, 5}, {"5&", kNone, 5},
      {"5.0%", k13, 0}, {"40000%", k13, 0}, {"2.5&", k13, 0},
      {"&HFFFF", kNone, -1},
      {"&H8000", kNone, -32768},
      {"&H7FFF", kNone, 32767},
      {"&O777", kNone, 511},
      {"&17", kNone, 15},
      {"&H10000", k6, 0},
      {"", kNone, 0}, {"x", kNone, 0}, {"-", kNone, 0}, {".", kNone, 0},
      {kQuote + "5" + kQuote, kNone, 0},
      {"1\t2", kNone, 12},
      {"12\n34", kNone, 1234},
  });
}

TEST(NumberParse_Single, ReadsEveryExample) {
  expectSingleRows({
      {"0.07", kNone, 0.07f}, {".07", kNone, 0.07f},
      {"1.0", kNone, 1.0f}, {"1", kNone, 1.0f}, {"1E0", kNone, 1.0f},
      {"1E2", kNone, 100.0f}, {"1e+2", kNone, 100.0f}, {"100", kNone, 100.0f},
      {"2.5D1", kNone, 25.0f},
      {"0.123456789", kNone, 0.123456789f},
      {"123456789", kNone, 123456792.0f},
      {"16777217", kNone, 16777216.0f},
      {"3.40282356E38", kNone, std::numeric_limits<Single>::max()},
      {"3.40282357E38", k6, 0}, {"1E39", k6, 0}, {"1E999", k6, 0},
      {"1E999%", k13, 0},
      {"1E-40", kNone, 1e-40f},
      {"1E-46", kNone, 0.0f}, {"1E-999", kNone, 0.0f},
      {"-0", kNone, 0.0f},
      {"1.5.3", kNone, 1.5f},
      {"1E5E3", kNone, 100000.0f},
      {"1E", kNone, 1.0f},
      {"&H10", kNone, 16.0f},
      {".5!", kNone, 0.5f}, {"1#", kNone, 1.0f},
  });
}

TEST(NumberParse_Single, ReadBackTextsOfTheExamplesAreWrittenAsShown) {
  const struct {
    const char* text;
    const char* written;
  } rows[] = {{"0.123456789", " .1234568"}, {"123456789", " 1.234568E+08"}, {"1E-40", " 9.999946E-41"}};
  for (const auto& row : rows) {
    const NumberText text = formatSingle(parseSingle(test::bytesOf(row.text)));
    EXPECT_EQ(text.view(), row.written) << row.text;
  }
}

TEST(NumberParse_Number, ChecksTheMarkBeforeTheMagnitude) {
  expectIntegerRows({
      {"%", k13, 0}, {"#", kNone, 0}, {"!", kNone, 0}, {"&", kNone, 0},
      {"-%", k13, 0}, {"&%", k13, 0}, {"&H&", k13, 0}, {"1E%", k13, 0},
      {"40000", k6, 0}, {"40000%", k13, 0}, {"40000&", k6, 0},
      {"32767%", kNone, 32767}, {"-32768%", kNone, -32768}, {"32768%", k13, 0},
      {"2147483647&", k6, 0}, {"2147483648&", k13, 0}, {"-2147483648&", k6, 0}, {"-2147483649&", k13, 0},
      {"1E999%", k13, 0}, {"1E999&", k13, 0}, {"1E999", k6, 0}, {"1E999!", k6, 0},
      {"7\t%", kNone, 7},
  });
  expectSingleRows({
      {"1E999%", k13, 0}, {"1E999&", k13, 0}, {"1E999#", k6, 0},
      {"1E39%", k13, 0}, {"1E39&", k13, 0},
      {"2147483647&", kNone, 2147483648.0f}, {"2147483648&", k13, 0}, {"-2147483648&", kNone, -2147483648.0f},
      {"40000&", kNone, 40000.0f}, {"40000%", k13, 0},
  });
}

TEST(NumberParse_Number, IgnoresBlanksTabsLfsAndCrsInsideADecimalNumber) {
  expectSingleRows({
      {" \t\n7", kNone, 7.0f},
      {"\r7", kNone, 7.0f},
      {"1\r2", kNone, 12.0f},
      {"- 5", kNone, -5.0f},
      {"+\t1 . 5", kNone, 1.5f},
      {"1.5 e - 1", kNone, 0.15f},
      {"2 D\n2", kNone, 200.0f},
      {"1.5\t!", kNone, 1.5f},
      {"&H 1", kNone, 0.0f},  // nothing is ignored inside a radix number
      {"\t&H1F", kNone, 31.0f},
  });
}

TEST(NumberParse_Number, UsesTheFirstEighteenSignificantDigits) {
  const auto valueOf = [](const std::string& text) { return scanNumberText(test::bytesOf(text)).value; };
  EXPECT_EQ(valueOf("0.1234567890123456789"), valueOf("0.123456789012345678"));
  EXPECT_EQ(valueOf("0000.000123456789012345678999"), valueOf("0.000123456789012345678"));
  // Dropped digits before the point still count for the magnitude.
  EXPECT_EQ(valueOf("1234567890123456789999"), valueOf("1234567890123456780000"));
  EXPECT_EQ(valueOf("1234567890123456789999"), 1.23456789012345678e21);
  // The Double comes first, then the Single: the text lies just above the halfway point
  // between 1 and the next Single, but its Double is that halfway point, which rounds to
  // the even 1.
  expectSingleRows({{"1.00000005960464478", kNone, 1.0f}, {"1.0000000596046448", kNone, 1.0f},
                    {"1.0000000596046449", kNone, 1.0000001f}});
}

TEST(NumberParse_Number, ClampsTheExponentAt32767) {
  expectSingleRows({
      {"1E99999999999999999999", k6, 0},
      {"1E-99999999999999999999", kNone, 0.0f},
      {"0.0E99999", kNone, 0.0f},
      {"." + std::string(240, '0') + "1E32767", k6, 0},
      {"1" + std::string(200, '0') + "E-32767", kNone, 0.0f},
      {"1" + std::string(100, '0') + "E-140", kNone, 1e-40f},
  });
}

TEST(NumberParse_Number, LooksAtNoMoreThan255Characters) {
  const std::string blanks = " \t\n ";  // passed over before the count starts
  expectSingleRows({
      {blanks + std::string(253, '0') + "12", kNone, 12.0f},
      {blanks + std::string(254, '0') + "12", kNone, 1.0f},
      {blanks + std::string(255, '0') + "12", kNone, 0.0f},
      {std::string(252, '0') + ".5%", k13, 0},
      {std::string(253, '0') + ".5%", kNone, 0.5f},  // the mark lies outside
      {"&H" + std::string(253, '0') + "FFF", kNone, 255.0f},
      {"&H" + std::string(250, '0') + "FFFF&", kNone, 65535.0f},
      {"&H" + std::string(251, '0') + "FFFF&", kNone, -1.0f},  // no "&" in sight: 16 bits
      {"&" + std::string(254, '0') + "17", kNone, 1.0f},
  });
}

TEST(NumberParse_Number, ReadsRadixNumbers) {
  expectSingleRows({
      {"&HFFFF", kNone, -1.0f},
      {"&HFFFF&", kNone, 65535.0f},
      {"&hffff", kNone, -1.0f},
      {"&H10000", kNone, 65536.0f},
      {"&HFFFFFFFF", kNone, -1.0f},
      {"&H80000000", kNone, -2147483648.0f},
      {"&H80000000&", k13, 0},
      {"&H-80000000&", kNone, -2147483648.0f},
      {"&H-80000001&", k13, 0},
      {"&H7FFFFFFF&", kNone, 2147483648.0f},
      {"&H-1", kNone, -1.0f},
      {"&H+1F", kNone, 31.0f},
      {"&H-FFFF", kNone, -65535.0f},
      {"&H1G", kNone, 1.0f},
      {"&O17", kNone, 15.0f}, {"&o17", kNone, 15.0f}, {"&17", kNone, 15.0f}, {"&-17", kNone, -15.0f},
      {"&8", kNone, 0.0f}, {"&O8", kNone, 0.0f}, {"&H", kNone, 0.0f}, {"&H-", kNone, 0.0f},
      {"&177777", kNone, -1.0f},
      {"&H1F!", kNone, 31.0f},
      // More than 32 bits: read as an overflow, after the mark checks.
      {"&H100000000", k6, 0}, {"&H100000000%", k13, 0}, {"&O37777777777", kNone, -1.0f},
      {"&O77777777777", k6, 0},
  });
  expectIntegerRows({{"&HFFFF&", k6, 0}, {"&HFFFFFFFF", kNone, -1}, {"&H-8000", kNone, -32768},
                     {"&H10000", k6, 0}, {"&HFFFF%", kNone, -1}});
}

TEST(NumberParse_Number, RoundsTheSingleFromTheDoubleToNearestEven) {
  expectSingleRows({
      {"16777217", kNone, 16777216.0f},
      {"16777219", kNone, 16777220.0f},
      {"-16777217", kNone, -16777216.0f},
      {"1.4E-45", kNone, std::numeric_limits<Single>::denorm_min()},
      // The Double of this text is 2^-150, half the smallest subnormal, which rounds to the
      // even zero; the text itself lies just above that half.
      {"7.006492321624086E-46", kNone, 0.0f},
      {"7.00649232162409E-46", kNone, std::numeric_limits<Single>::denorm_min()},
      {"1.1754942E-38", kNone, std::nextafter(std::numeric_limits<Single>::min(), 0.0f)},
      {"1.1754944E-38", kNone, std::numeric_limits<Single>::min()},
      {"-1E-40", kNone, -1e-40f},
      // Both Doubles are the halfway point between the largest Single and 2^128.
      {"3.4028235677973366E38", k6, 0},
      {"3.4028235677973365E38", k6, 0},
      {"3.402823567797336E38", kNone, std::numeric_limits<Single>::max()},
  });
}

// The Double of a decimal text is the nearest one: glibc's strtod is correctly rounded.
TEST(NumberParse_Number, TheDoubleIsCorrectlyRounded) {
  std::mt19937_64 random{42};
  std::uniform_int_distribution<int> digitCount{1, 24};
  std::uniform_int_distribution<int> digit{0, 9};
  std::uniform_int_distribution<int> exponent{-360, 330};
  for (int i = 0; i < 100'000; ++i) {
    std::string digits(static_cast<std::size_t>(digitCount(random)), '0');
    for (char& c : digits) c = static_cast<char>('0' + digit(random));
    digits[0] = static_cast<char>('1' + digit(random) % 9);
    const int power = exponent(random);
    const std::string text = digits + "E" + std::to_string(power);
    // Beyond 18 digits the rest is dropped without rounding.
    const std::size_t kept = std::min<std::size_t>(digits.size(), 18);
    const std::string used =
        digits.substr(0, kept) + "e" + std::to_string(power + static_cast<int>(digits.size() - kept));
    const double expected = std::strtod(used.c_str(), nullptr);
    const NumberScan scan = scanNumberText(test::bytesOf(text));
    if (std::isinf(expected)) {
      ASSERT_TRUE(scan.tooLarge) << text;
      continue;
    }
    ASSERT_FALSE(scan.tooLarge) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

}  // namespace
}  // namespace qzx
