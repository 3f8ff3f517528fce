// The usual numeric field, taken at once with its value, against the general way: the field
// collected under the numeric rules and its text parsed. Where the usual way takes a field,
// it must give the same value, the same field end and take the same bytes; the rows also
// say which fields it takes, so that a usual field left to the general way shows too.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "NumberTextTestSupport.h"
#include "recordtext/FieldScan.h"
#include "recordtext/NumberField.h"
#include "recordtext/NumberText.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

enum class Kind { Integer, Single };

// What reading one numeric field gives: the value's bits (an Integer's value or a Single's
// bit pattern), or the failure, and where the field ended.
struct Reading {
  FailureCode failure = 0;
  std::uint32_t bits = 0;
  FieldEnd end = FieldEnd::SameLine;
  std::size_t taken = 0;
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::string describe(const Reading& r) {
  return "failure " + std::to_string(r.failure) + ", bits " + std::to_string(r.bits) + ", end " +
         std::to_string(static_cast<int>(r.end)) + ", taken " + std::to_string(r.taken);
}

// All the bytes as one block.
struct OneBlock {
  Bytes bytes;
  std::size_t at = 0;
  Bytes unread() const { return bytes.subspan(at); }
  void consume(std::size_t count) { at += count; }
  bool refill() { return false; }
};

Reading generalReading(std::string_view file, Kind kind) {
  OneBlock source{test::bytesOf(file)};
  Reading reading;
  FieldText text;
  try {
    reading.end = scanField(source, FieldRules::Numeric, text);
    reading.taken = source.at;
    if (kind == Kind::Integer) {
      reading.bits = static_cast<std::uint16_t>(parseInteger(text.bytes()));
    } else {
      reading.bits = test::bitsOf(parseSingle(text.bytes()));
    }
  } catch (const RunEnd& end) {
    test::forgetFailure();
    reading.failure = end.code;
  }
  return reading;
}

// What stands behind a block's valid bytes: anything, then the NUL of the room behind the
// block. The usual way must take a field or leave it whatever stands there.
constexpr std::string_view kStopAtOnce;
constexpr std::string_view kFieldLikeBytes = "09.9E+9,\r\n-5,";

std::optional<Reading> usualReading(std::string_view file, Kind kind,
                                    std::string_view behind = kStopAtOnce) {
  std::string block{file};
  block += behind;
  block += '\0';
  const Bytes unread = test::bytesOf(block).first(file.size());
  UsualNumberField field;
  const bool taken = kind == Kind::Integer
                         ? isUsualNumberField<UsualForm::WholeNumber>(unread, field)
                         : isUsualNumberField<UsualForm::Decimal>(unread, field);
  if (!taken) return std::nullopt;
  Reading reading{.end = field.end, .taken = field.length};
  if (kind == Kind::Integer) {
    Integer value = 0;
    if (!usualInteger(field.number, value)) return std::nullopt;
    reading.bits = static_cast<std::uint16_t>(value);
  } else {
    Single value = 0;
    if (!usualSingle(field.number, value)) return std::nullopt;
    reading.bits = test::bitsOf(value);
  }
  return reading;
}

// Taken the usual way or not, and if so exactly as the general way reads it, with the stop
// byte right behind the field's bytes or behind bytes that would continue it.
void expectUsual(std::string_view file, Kind kind, bool taken) {
  const char* const name = kind == Kind::Integer ? "Integer" : "Single";
  const std::optional<Reading> usual = usualReading(file, kind);
  ASSERT_EQ(usual.has_value(), taken) << name << " field " << test::hex(file);
  EXPECT_EQ(usualReading(file, kind, kFieldLikeBytes), usual)
      << name << " field " << test::hex(file) << " with field bytes behind it";
  if (!usual) return;
  const Reading general = generalReading(file, kind);
  EXPECT_EQ(*usual, general) << name << " field " << test::hex(file) << ": usual "
                             << describe(*usual) << ", general " << describe(general);
}

struct Row {
  std::string file;  // the field and what follows it, to the end of the block
  bool takenAsInteger;
  bool takenAsSingle;
};

TEST(NumberField, GivesWhatTheGeneralWayGivesAndLeavesEveryOtherFieldToIt) {
  const std::vector<Row> rows = {
      // The program's own texts, closed by a comma or a CR LF.
      {"80,25", true, true},
      {"0,", true, true},
      {"32767\r\n", true, true},
      {"-32768,", true, true},
      {"3.7,12", false, true},
      {".5,", false, true},
      {"-.5\r\n", false, true},
      {"12.75,", false, true},
      {".001,", false, true},
      {".07\r\n1", false, true},
      {"65536,", false, true},
      {"2.5E+09\r\n", false, true},
      {"1E-03,", false, true},
      {"1.234568E+07,", false, true},
      {"9.999999E-02,", false, true},
      // Other usual texts: signs, zeros, points at the ends, exponent letters.
      {"+7,", true, true},
      {"007,", true, true},
      {"-0,", true, true},
      {"-0.0,", false, true},
      {"-.0E+05,", false, true},
      {"5.,", false, true},
      {"1e2,", false, true},
      {"2.5D1,", false, true},
      {"2.5d-1,", false, true},
      {"1E0005,", false, true},
      // At most five digits for an Integer, seven before and seven after the point else.
      {"00080,", true, true},
      {"000080,", false, true},
      {"1234567.1234567,", false, true},
      {"-.0000001\r\n", false, true},
      {"12345678,", false, false},
      {".12345678,", false, false},
      {"1.12345678,", false, false},
      {"9007199254740992,", false, false},
      {"18446744073709551617,", false, false},  // 2^64 + 1, which would wrap round to 1
      {"-32769,", false, true},  // error 6 for an Integer, which the general way raises
      {"32768,", false, true},
      {"1E23,", false, false},  // beyond the exact powers of ten
      {"1E-23,", false, false},
      {"3.5E38,", false, false},  // error 6 for a Single, by the general way
      // Not the usual form, or not closed in the block the usual way.
      {"", false, false},
      {",", false, false},
      {"\r\n", false, false},
      {"-,", false, false},
      {".,", false, false},
      {"-.E5,", false, false},
      {"E5,", false, false},
      {"1E,", false, false},
      {"1E+,", false, false},
      {"1E12345,", false, false},
      {"0000000000000000001,", false, false},  // nineteen digits
      {"1.5.3,", false, false},
      {"1E5E3,", false, false},
      {"12abc,", false, false},
      {"5%,", false, false},
      {"5!,", false, false},
      {"&H10,", false, false},
      {"\"5\",", false, false},
      {" 5,", false, false},
      {"5 ,", false, false},
      {"5\t,", false, false},
      {"1\n2,", false, false},
      {"5\r", false, false},
      {"5\rX", false, false},
      {"5", false, false},
      {"5\x1A,", false, false},
      {std::string("5\0,", 3), false, false},
      {"--5,", false, false},
      {"+-5,", false, false},
  };
  for (const Row& row : rows) {
    expectUsual(row.file, Kind::Integer, row.takenAsInteger);
    expectUsual(row.file, Kind::Single, row.takenAsSingle);
  }
}

// Random fields from the bytes that matter to the usual form: wherever the usual way takes
// one, the general way gives the same.
TEST(NumberField, AgreesWithTheGeneralWayOnRandomFields) {
  static constexpr std::string_view kAlphabet = "0123456789000999..--++EeDd,,\r\n \t%x";
  std::mt19937 random{1717};
  std::uniform_int_distribution<std::size_t> length{0, 24};
  std::uniform_int_distribution<std::size_t> pick{0, kAlphabet.size() - 1};
  for (int round = 0; round < 200'000; ++round) {
    std::string file;
    std::string behind;
    for (std::size_t n = length(random); n > 0; --n) file += kAlphabet[pick(random)];
    for (std::size_t n = length(random) / 4; n > 0; --n) behind += kAlphabet[pick(random)];
    for (const Kind kind : {Kind::Integer, Kind::Single}) {
      const std::optional<Reading> usual = usualReading(file, kind, behind);
      ASSERT_EQ(usual, usualReading(file, kind))
          << "field " << test::hex(file) << " taken otherwise with " << test::hex(behind)
          << " behind it";
      if (usual) {
        const Reading general = generalReading(file, kind);
        ASSERT_EQ(*usual, general) << "field " << test::hex(file) << ": usual " << describe(*usual)
                                   << ", general " << describe(general);
      }
    }
  }
}

}  // namespace
}  // namespace qzx
