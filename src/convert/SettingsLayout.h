#pragma once
// Reading the settings file: the 34 fields of version 1.0 into their variables, and whether
// what follows them is the sixth record of version 1.1. Written over the fields of a file
// (FileFields in the program), so that tests can give it files laid out in memory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "failure/CallSite.h"
#include "failure/SharedTypes.h"
#include "failure/String.h"
#include "recordtext/NumberText.h"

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
// is Integer number text, and after them nothing but blank text (blanks, tabs, line ends and
// NUL bytes, of any length). Converting such a file again would reset the user's sixth
// record, so it is left as it is. Anything else after the 34 fields is what version 1.0
// ignores, and the file is converted.
template <class Fields>
bool holdsSixthRecord(Fields& fields) {
  for (std::size_t field = 1; field <= kRecord6StartingValues.size(); ++field) {
    if (fields.atEnd()) return false;
    fields.beginInput();
    const auto probed = fields.tryInputNumericField();
    fields.endInput();
    if (!probed || !isIntegerNumberText(probed->text)) return false;
    const bool lastField = field == kRecord6StartingValues.size();
    // The tabs and LFs right behind the last number, with no line end between, are collected
    // into its field: where they run past the probe's bound, the rest of the field is blank
    // text like all that follows it. Any other field that long is no Integer's.
    if (probed->cut && !lastField) return false;
    // After a comma behind the fifth field comes a sixth one.
    if (lastField && probed->commaAfter) return false;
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

// The Single that a Single's number text reads back as: its value to seven digits, which is
// all the text keeps (negative zero is written as 0).
inline Single asWritten(Single value) {
  std::array<Byte, kNumberTextRoom> text{};
  const std::size_t length = layOutSingle(value, text.data());
  return parseSingle(Bytes{text}.first(length));
}

// The settings but their Strings, which stay empty.
inline Settings numbersOf(const Settings& s) {
  Settings numbers;
  numbers.record1Field1 = s.record1Field1;
  numbers.record1Field2 = s.record1Field2;
  numbers.record1Field3 = s.record1Field3;
  numbers.record1Field4 = s.record1Field4;
  numbers.record1Field5 = s.record1Field5;
  numbers.record1Field6 = s.record1Field6;
  numbers.record2 = s.record2;
  numbers.record3 = s.record3;
  numbers.record4 = s.record4;
  numbers.record5 = s.record5;
  numbers.record6 = s.record6;
  return numbers;
}

// Whether the numbers read back are those written: Integers as they are, Singles as their
// number text gives them.
inline bool sameNumbers(const Settings& back, const Settings& meant) {
  return back.record1Field1 == meant.record1Field1 && back.record1Field2 == meant.record1Field2 &&
         back.record1Field3 == asWritten(meant.record1Field3) &&
         back.record1Field4 == asWritten(meant.record1Field4) &&
         back.record1Field5 == asWritten(meant.record1Field5) &&
         back.record1Field6 == asWritten(meant.record1Field6) && back.record2 == meant.record2 &&
         back.record3 == meant.record3 && back.record4 == meant.record4 &&
         back.record5 == meant.record5 && back.record6 == meant.record6;
}

// Whether new contents read back as the settings written from the variables: version 1.1,
// so that a later run leaves them as they are, with the same 39 values. They are read back
// into the variables themselves, the texts meant kept aside outside the string storage, so
// that reading back needs no more of its room than the first reading did. A pass is one
// reading from their start (see isVersion11List).
template <class Pass>
bool readsBackAsSettings(Pass&& pass, Settings& variables) {
  const Settings meant = numbersOf(variables);
  const std::string field7{variables.record1Field7.view()};
  const std::string field8{variables.record1Field8.view()};
  const auto sameTexts = [&] {
    const bool same =
        variables.record1Field7.view() == field7 && variables.record1Field8.view() == field8;
    // Each pass reads them into empty variables, as the first reading did.
    variables.record1Field7 = String{};
    variables.record1Field8 = String{};
    return same;
  };
  sameTexts();
  if (!pass([&](auto& fields) { return readSettings(fields, variables); }) || !sameTexts()) {
    return false;
  }
  // The version test found five Integers behind the 34 fields: they read without a failure.
  pass([&](auto& fields) {
    readVersion10Fields(fields, variables);
    readIntegerRecord(fields, variables.record6);
    return true;
  });
  return sameTexts() && sameNumbers(variables, meant);
}

}  // namespace qzx
