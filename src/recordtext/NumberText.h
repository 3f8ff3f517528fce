#pragma once
// Numeric field text: the number text of an Integer or a Single (the formatter) and the
// value of a numeric field's text (the parser). Pure functions of their input.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "failure/SharedTypes.h"

namespace qzx {

// Number text: the sign place (a blank, or "-" for a negative value), then the body.
struct NumberText {
  std::array<char, 16> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
};

NumberText formatInteger(Integer value);
NumberText formatSingle(Single value);

// Raise 6 "Overflow" and 13 "Type mismatch".
Integer parseInteger(Bytes fieldText);
Single parseSingle(Bytes fieldText);

// The Integer of a field's text, or nothing where parseInteger would raise 6 or 13.
std::optional<Integer> integerFieldValue(Bytes fieldText);

}  // namespace qzx
