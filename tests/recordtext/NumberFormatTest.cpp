// The formatter: the written text of Integers and Singles, checked against a slow exact
// reference for the seven-digit rounding and against its own reading for the round trip.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "NumberTextTestSupport.h"
#include "recordtext/NumberText.h"
#include "recordtext/SevenDigits.h"
#include "recordtext/SingleLayout.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::bitsText;

// The text as the file holds it: the formatter's blank in the sign place dropped.
std::string writtenText(NumberText text) {
  std::string_view view = text.view();
  if (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  return std::string{view};
}

struct FormatRow {
  const char* name;
  Single value;
  const char* written;
};

const FormatRow kFormatRows[] = {
    {"0", 0.0f, "0"},
    {"negative zero", -0.0f, "0"},
    {"1", 1.0f, "1"},
    {"-1", -1.0f, "-1"},
    {"0.5", 0.5f, ".5"},
    {"-0.5", -0.5f, "-.5"},
    {"0.07", 0.07f, ".07"},
    {"100", 100.0f, "100"},
    {"1200", 1200.0f, "1200"},
    {"123.45", 123.45f, "123.45"},
    {"-273.15", -273.15f, "-273.15"},
    {"3.14159265", 3.14159265f, "3.141593"},
    {"1/3", 1.0f / 3.0f, ".3333333"},
    {"2/3", 2.0f / 3.0f, ".6666667"},
    {"999999.875", 999999.875f, "999999.9"},
    {"1234567", 1234567.0f, "1234567"},
    {"9999999", 9999999.0f, "9999999"},
    {"10000000", 10000000.0f, "1E+07"},
    {"12345678", 12345678.0f, "1.234568E+07"},
    {"16777215", 16777215.0f, "1.677722E+07"},
    {"123456.75 tie", 123456.75f, "123456.8"},
    {"1234567.5 tie", 1234567.5f, "1234568"},
    {"1234568.5 tie", 1234568.5f, "1234569"},
    {"-1234567.5 tie", -1234567.5f, "-1234568"},
    {"0.001", 0.001f, ".001"},
    {"0.00001", 0.00001f, ".00001"},
    {"0.0000001", 0.0000001f, ".0000001"},
    {"0.0000012", 0.0000012f, ".0000012"},
    {"0.00000123", 0.00000123f, "1.23E-06"},
    {"0.00000015", 0.00000015f, "1.5E-07"},
    {"0.00000001", 0.00000001f, "1E-08"},
    {"0.0001234", 0.0001234f, ".0001234"},
    {"0.00012345", 0.00012345f, "1.2345E-04"},
    {"largest below 0.1", std::nextafter(0.1f, 0.0f), "9.999999E-02"},
    {"1E-17", 1e-17f, "1E-17"},
    {"1E+38", 1e38f, "1E+38"},
    {"largest Single", std::numeric_limits<Single>::max(), "3.402823E+38"},
    {"smallest normal", std::numeric_limits<Single>::min(), "1.175494E-38"},
    {"smallest subnormal", std::numeric_limits<Single>::denorm_min(), "1.401298E-45"},
};

TEST(NumberFormat_Single, WritesEveryExampleExactly) {
  for (const FormatRow& row : kFormatRows) {
    const NumberText text = formatSingle(row.value);
    EXPECT_EQ(writtenText(text), row.written)
        << row.name << " (" << bitsText(row.value) << "): expected " << test::hex(row.written)
        << ", got " << test::hex(text.view());
  }
}

TEST(NumberFormat_Single, PutsABlankInTheSignPlaceOfEveryValueThatIsNotNegative) {
  for (const FormatRow& row : kFormatRows) {
    const NumberText formatted = formatSingle(row.value);
    const std::string_view text = formatted.view();
    const bool negative = row.value < 0;
    ASSERT_FALSE(text.empty()) << row.name;
    EXPECT_EQ(text.front(), negative ? '-' : ' ') << row.name << ": " << test::hex(text);
    EXPECT_EQ(text.substr(negative ? 0 : 1), row.written) << row.name << ": " << test::hex(text);
  }
}

TEST(NumberFormat_Integer, WritesEveryIntegerAsItsPlainDigitsAndReadsItBack) {
  for (int i = -32768; i <= 32767; ++i) {
    const auto value = static_cast<Integer>(i);
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    const std::string expected = (i < 0 ? "" : " ") + std::string(digits, end);
    const NumberText formatted = formatInteger(value);
    const std::string_view text = formatted.view();
    ASSERT_EQ(text, expected) << "expected " << test::hex(expected) << ", got " << test::hex(text);
    // The same steps as a Single of the same value.
    const NumberText asSingle = formatSingle(static_cast<Single>(value));
    ASSERT_EQ(text, asSingle.view()) << i;
    const std::string written = writtenText(formatInteger(value));
    ASSERT_EQ(parseInteger(test::bytesOf(written)), value) << written;
    ASSERT_EQ(parseSingle(test::bytesOf(written)), static_cast<Single>(value)) << written;
  }
}

// The slow reference: the exact decimal expansion of m * 2^q as decimal digits B and a power
// of ten E (m * 2^q = B * 10^E), rounded by looking at the eighth digit.
DecimalDigits referenceSevenDigits(Single magnitude) {
  const single_layout::BinaryValue binary = single_layout::decompose(magnitude);
  std::vector<int> digits;  // least significant first
  for (std::uint32_t m = binary.significand; m != 0; m /= 10) digits.push_back(static_cast<int>(m % 10));
  const auto multiply = [&digits](int factor) {
    int carry = 0;
    for (int& d : digits) {
      const int product = d * factor + carry;
      d = product % 10;
      carry = product / 10;
    }
    for (; carry != 0; carry /= 10) digits.push_back(carry % 10);
  };
  int power = 0;
  for (int i = 0; i < binary.exponent; ++i) multiply(2);
  for (int i = 0; i > binary.exponent; --i) {
    multiply(5);
    --power;
  }
  const int length = static_cast<int>(digits.size());
  const auto digitAt = [&](int fromTop) { return fromTop < length ? digits[static_cast<std::size_t>(length - 1 - fromTop)] : 0; };
  std::uint32_t seven = 0;
  for (int i = 0; i < 7; ++i) seven = seven * 10 + static_cast<std::uint32_t>(digitAt(i));
  int leadingPower = length - 1 + power;
  if (digitAt(7) >= 5) ++seven;
  if (seven == 10'000'000) {
    seven = 1'000'000;
    ++leadingPower;
  }
  return {seven, leadingPower - 6};
}

void expectSameAsReference(Single magnitude) {
  const DecimalDigits expected = referenceSevenDigits(magnitude);
  const DecimalDigits actual = sevenDigits(magnitude);
  ASSERT_TRUE(actual.digits == expected.digits && actual.exponent == expected.exponent)
      << bitsText(magnitude) << ": expected " << expected.digits << "E" << expected.exponent << ", got "
      << actual.digits << "E" << actual.exponent;
}

TEST(NumberFormat_SevenDigits, MatchesTheExactReferenceAtEveryBinadeEdge) {
  // The first, second, second-last and last Single of every binade, subnormals included:
  // the largest operands of the exact arithmetic and the edges of the power estimate.
  for (std::uint32_t exponentField = 0; exponentField <= 254; ++exponentField) {
    const std::uint32_t base = exponentField << single_layout::kFractionBits;
    for (const std::uint32_t fraction : {1u, 2u, single_layout::kFractionMask - 1, single_layout::kFractionMask, 0u}) {
      if (base == 0 && fraction == 0) continue;
      expectSameAsReference(test::singleFromBits(base | fraction));
    }
  }
}

TEST(NumberFormat_SevenDigits, MatchesTheExactReferenceAroundEveryPowerOfTen) {
  for (int power = -45; power <= 38; ++power) {
    const Single nearest = std::strtof(("1e" + std::to_string(power)).c_str(), nullptr);
    if (nearest == 0) continue;
    Single around = nearest;
    for (int i = 0; i < 3; ++i) around = std::nextafter(around, 0.0f);
    for (int i = 0; i < 7; ++i, around = std::nextafter(around, std::numeric_limits<Single>::infinity()))
      if (around != 0) expectSameAsReference(around);
  }
}

TEST(NumberFormat_SevenDigits, RoundsExactHalvesAwayFromZero) {
  std::mt19937 random{20240611};
  // Eight-digit integers ending in 5 below 2^24, and integers and a half below 2^23:
  // Singles whose eighth significant digit is a 5 followed by nothing.
  std::uniform_int_distribution<std::uint32_t> eightDigits{1'000'000, 1'677'721};
  std::uniform_int_distribution<std::uint32_t> sevenDigitIntegers{1'000'000, 8'388'607};
  for (int i = 0; i < 2000; ++i) {
    const auto tieInteger = static_cast<Single>(eightDigits(random) * 10 + 5);
    const Single tieHalf = static_cast<Single>(sevenDigitIntegers(random)) + 0.5f;
    expectSameAsReference(tieInteger);
    expectSameAsReference(tieHalf);
    EXPECT_EQ(sevenDigits(tieInteger).digits, static_cast<std::uint32_t>(tieInteger) / 10 + 1);
  }
}

TEST(NumberFormat_SevenDigits, MatchesTheExactReferenceOnRandomSingles) {
  std::mt19937 random{7};
  std::uniform_int_distribution<std::uint32_t> bits{1, 0x7F7FFFFF};  // every positive finite Single
  for (int i = 0; i < 200'000; ++i) expectSameAsReference(test::singleFromBits(bits(random)));
}

// The quick way decides from a Double product and leaves the values near a half to the
// exact way; the two must agree everywhere, for either sign. The binade from 2^23 to 2^24 holds
// every eight-digit integer and half-integer there, so ties and near-ties of the eighth digit are
// all met; the walk crosses the whole range, subnormals included.
TEST(NumberFormat_SevenDigits, TheQuickWayAgreesWithTheExactWay) {
  const auto expectAgreement = [](std::uint32_t bits) {
    const Single value = test::singleFromBits(bits);
    const DecimalDigits exact = exactSevenDigits(single_layout::decompose(value));
    for (const Single either : {value, -value}) {
      const DecimalDigits quick = sevenDigits(either);
      ASSERT_TRUE(quick.digits == exact.digits && quick.exponent == exact.exponent)
          << bitsText(either) << ": expected " << exact.digits << "E" << exact.exponent << ", got "
          << quick.digits << "E" << quick.exponent;
    }
  };
  const std::uint32_t binade24 = test::bitsOf(8388608.0f);
  for (std::uint32_t bits = binade24; bits < test::bitsOf(16777216.0f); ++bits)
    expectAgreement(bits);
  constexpr std::uint32_t kStride = 509;  // a prime: every last bit pattern is met
  for (std::uint32_t bits = 1; bits <= test::bitsOf(std::numeric_limits<Single>::max());
       bits += kStride)
    expectAgreement(bits);
}

// The text of digits as a plain string walk: the slow reference of the layout.
std::string referenceLayout(Single value) {
  if (value == 0) return " 0";
  const DecimalDigits rounded = sevenDigits(value);
  std::string digits = std::to_string(rounded.digits);
  int power = rounded.exponent;
  while (digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
  const int length = static_cast<int>(digits.size());
  const int beforePoint = length + power;
  std::string body;
  if (power < -7 || beforePoint > 7) {
    body = digits.substr(0, 1) + (length > 1 ? "." + digits.substr(1) : "");
    const int exponent = beforePoint - 1;
    const std::string magnitude = std::to_string(std::abs(exponent));
    body += std::string("E") + (exponent < 0 ? "-" : "+") + (magnitude.size() < 2 ? "0" : "") +
            magnitude;
  } else if (beforePoint <= 0) {
    body = "." + std::string(static_cast<std::size_t>(-beforePoint), '0') + digits;
  } else if (power >= 0) {
    body = digits + std::string(static_cast<std::size_t>(power), '0');
  } else {
    body = digits.substr(0, static_cast<std::size_t>(beforePoint)) + "." +
           digits.substr(static_cast<std::size_t>(beforePoint));
  }
  return (std::signbit(value) ? "-" : " ") + body;
}

// Both ways of laying a number out: formatSingle's text, and the file's text laid out in a
// write buffer, which may be written over for kNumberTextRoom bytes and no further.
void expectBothLayouts(Single value, const std::string& expected) {
  const NumberText text = formatSingle(value);
  ASSERT_EQ(text.view(), expected) << bitsText(value) << ": expected " << test::hex(expected)
                                   << ", got " << test::hex(text.view());
  std::array<Byte, 2 * kNumberTextRoom> buffer{};
  buffer.fill(0xEE);
  const std::size_t length = layOutSingle(value, buffer.data());
  const std::string_view laidOut{reinterpret_cast<const char*>(buffer.data()), length};
  ASSERT_EQ(laidOut, writtenText(text)) << bitsText(value) << ": " << test::hex(laidOut);
  for (std::size_t i = kNumberTextRoom; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], 0xEE) << bitsText(value) << ": written past the room at " << i;
}

TEST(NumberFormat_Single, LaysOutEveryFormAsTheReferenceDoes) {
  for (const FormatRow& row : kFormatRows) expectBothLayouts(row.value, referenceLayout(row.value));
  // Every length of digits in every place of the point, both signs: the forms' edges.
  for (int power = -12; power <= 10; ++power) {
    for (const char* digits :
         {"1", "12", "123", "1234", "12345", "123456", "1234567", "1000001", "9999999"}) {
      const std::string text = std::string(digits) + "E" + std::to_string(power);
      const Single value = std::strtof(text.c_str(), nullptr);
      expectBothLayouts(value, referenceLayout(value));
      expectBothLayouts(-value, referenceLayout(-value));
    }
  }
  constexpr std::uint32_t kStride = 4093;  // a prime, both signs, every form and exponent
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFF; bits += kStride) {
    const Single value = test::singleFromBits(static_cast<std::uint32_t>(bits));
    if (std::isfinite(value)) expectBothLayouts(value, referenceLayout(value));
  }
}

TEST(NumberFormat_Integer, LaysOutTheFileTextWithinItsRoom) {
  for (int i = -32768; i <= 32767; ++i) {
    const auto value = static_cast<Integer>(i);
    std::array<Byte, 2 * kNumberTextRoom> buffer{};
    buffer.fill(0xEE);
    const std::size_t length = layOutInteger(value, buffer.data());
    const std::string_view laidOut{reinterpret_cast<const char*>(buffer.data()), length};
    ASSERT_EQ(laidOut, writtenText(formatInteger(value))) << i << ": " << test::hex(laidOut);
    for (std::size_t k = kNumberTextRoom; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xEE) << i;
  }
}

// The form of a written body: fixed form with at most 7 digits before the point, its last
// digit at most 7 places after it, no point at the end and no zero before the point; or
// exponent form d[.ddd]E+dd with no trailing zero.
::testing::AssertionResult hasTheWrittenForm(std::string_view body) {
  const auto fail = [&](const char* why) { return ::testing::AssertionFailure() << why << ": " << test::hex(body); };
  if (body.empty()) return fail("empty");
  if (body.find_first_not_of("0123456789.E+-") != std::string_view::npos) return fail("a foreign character");
  const std::size_t letter = body.find('E');
  if (letter != std::string_view::npos) {
    const std::string_view mantissa = body.substr(0, letter);
    const std::string_view exponent = body.substr(letter + 1);
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-')) return fail("exponent not sign and two digits");
    if (mantissa.empty() || mantissa[0] < '1' || mantissa[0] > '9') return fail("mantissa does not start with 1 to 9");
    if (mantissa.size() == 2 || (mantissa.size() > 2 && mantissa[1] != '.')) return fail("misplaced point");
    if (mantissa.size() > 8) return fail("more than 7 digits");
    if (mantissa.size() > 2 && mantissa.back() == '0') return fail("trailing zero");
    return ::testing::AssertionSuccess();
  }
  if (body.find_first_of("+-") != std::string_view::npos) return fail("a sign inside the body");
  const std::size_t point = body.find('.');
  if (point == std::string_view::npos) {
    if (body[0] == '0' && body != "0") return fail("leading zero");
    if (body.size() > 7) return fail("more than 7 digits before the point");
    return ::testing::AssertionSuccess();
  }
  if (point == body.size() - 1) return fail("point at the end");
  if (body.back() == '0') return fail("trailing zero");
  if (point > 7) return fail("more than 7 digits before the point");
  if (point > 0 && body[0] == '0') return fail("zero before the point");
  if (body.size() - point - 1 > 7) return fail("last digit more than 7 places after the point");
  const std::size_t significant = body.find_first_not_of("0.");
  const std::size_t digitCount = body.size() - significant - (significant < point ? 1 : 0);
  if (digitCount > 7) return fail("more than 7 significant digits");
  return ::testing::AssertionSuccess();
}

TEST(NumberFormat_Single, RandomSinglesHaveTheWrittenFormAndReadBackAsTheNearestSingle) {
  std::mt19937 random{1989};
  std::uniform_int_distribution<std::uint32_t> bits{0, 0xFFFFFFFF};
  std::vector<Single> values;
  for (int i = 0; i < 200'000; ++i) values.push_back(test::singleFromBits(bits(random)));
  for (int i = 0; i < 2000; ++i) values.push_back(test::singleFromBits(bits(random) & 0x807FFFFF));  // subnormal
  for (int power = -45; power <= 38; ++power)
    values.push_back(std::strtof(("1e" + std::to_string(power)).c_str(), nullptr));
  for (const Single value : values) {
    if (!std::isfinite(value)) continue;
    const NumberText text = formatSingle(value);
    const std::string_view view = text.view();
    ASSERT_TRUE(view.size() >= 2 && (view[0] == ' ' || view[0] == '-')) << bitsText(value) << " " << test::hex(view);
    ASSERT_EQ(view[0] == '-', value < 0) << bitsText(value);
    ASSERT_TRUE(hasTheWrittenForm(view.substr(1))) << bitsText(value);
    const std::string written = writtenText(text);
    const Single nearest = std::strtof(written.c_str(), nullptr);
    const Single readBack = parseSingle(test::bytesOf(written));
    ASSERT_EQ(test::bitsOf(readBack), test::bitsOf(nearest))
        << bitsText(value) << " written " << written << ": expected " << bitsText(nearest) << ", got "
        << bitsText(readBack);
  }
}

}  // namespace
}  // namespace qzx
