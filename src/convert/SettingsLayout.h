#pragma once
// Reading the settings file: the 34 fields of version 1.0 into their variables, and whether
// what follows them is the sixth record of version 1.1. Written over the fields of a file
// (FileFields in the program), so that tests can give it files laid out in memory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "failure/CallSite.h"
#include "failure/SharedTypes.h"
#include "failure/String.h"

namespace qzx {

// One variable per field, named by record and position.
struct Settings {
  Integer record1Field1 = 0, record1Field2 = 0;
  Single record1Field3 = 0, record1Field4 = 0, record1Field5 = 0, record1Field6 = 0;
  String record1Field7, record1Field8;
  std::array<Integer, 6> record2{}, record3{}, record4{};
  std::array<Integer, 8> record5{};
  std::array<Integer, 5> record6{};
};

// The sixth record's starting values in version 1.1.
inline constexpr std::array<Integer, 5> kRecord6StartingValues{11, 1, 7, 1, 0};

// The text that the program itself writes for an Integer: an optional minus and digits,
// the value within -32768 to 32767. Tabs and LFs around it are no part of the number.
// Anything else (a type mark, a point, an exponent, a radix prefix, quotes, letters, an
// empty field) is not Integer number text, even where the parser gives it a value.
inline bool isIntegerNumberText(std::string_view text) {
  constexpr std::string_view kAround = " \t\n";
  const auto first = text.find_first_not_of(kAround);
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(kAround) - first + 1);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::int32_t limit = negative ? 32768 : 32767;
  std::int32_t value = 0;
  for (const char digit : text) {
    value = value * 10 + (digit - '0');
    if (value > limit) return false;
  }
  return true;
}

// One read statement of Integers. Every field is a call site of its own: the statement's
// place with the field's number.
template <class Fields, std::size_t N>
void readIntegerRecord(Fields& fields, std::array<Integer, N>& record, CallPlace where = {}) {
  fields.beginInput(where);
  for (std::size_t field = 0; field < N; ++field) {
    fields.inputInteger(record[field], where.field(static_cast<std::uint16_t>(field + 1)));
  }
  fields.endInput(where);
}

template <class Fields>
void readVersion10Fields(Fields& fields, Settings& s) {
  fields.beginInput();
  fields.inputInteger(s.record1Field1);
  fields.inputInteger(s.record1Field2);
  fields.inputSingle(s.record1Field3);
  fields.inputSingle(s.record1Field4);
  fields.inputSingle(s.record1Field5);
  fields.inputSingle(s.record1Field6);
  fields.inputString(s.record1Field7);
  fields.inputString(s.record1Field8);
  fields.endInput();
  readIntegerRecord(fields, s.record2);
  readIntegerRecord(fields, s.record3);
  readIntegerRecord(fields, s.record4);
  readIntegerRecord(fields, s.record5);
}

// A file is in version 1.1 when, after its 34 fields, it holds five fields each of which
// is Integer number text, and after them nothing but blanks, tabs and line ends. Converting
// such a file again would reset the user's sixth record, so it is left as it is. Anything
// else after the 34 fields is what version 1.0 ignores, and the file is converted.
template <class Fields>
bool holdsSixthRecord(Fields& fields) {
  for (std::size_t field = 1; field <= kRecord6StartingValues.size(); ++field) {
    if (fields.atEnd()) return false;
    fields.beginInput();
    const auto probed = fields.tryInputNumericField();
    fields.endInput();
    if (!probed || !isIntegerNumberText(probed->text)) return false;
    // After a comma behind the fifth field comes a sixth one.
    if (field == kRecord6StartingValues.size() && probed->commaAfter) return false;
  }
  fields.beginInput();
  const bool blankToTheEnd = fields.onlyBlankTextLeft();
  fields.endInput();
  return blankToTheEnd;
}

// Reads the 34 fields; true when the file is already in version 1.1.
template <class Fields>
bool readSettings(Fields& fields, Settings& s) {
  readVersion10Fields(fields, s);
  return holdsSixthRecord(fields);
}

}  // namespace qzx
