#pragma once
// Numeric field text: the number text of an Integer or a Single (the formatter) and the
// value of a numeric field's text (the parser). Pure functions of their input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "failure/SharedTypes.h"

namespace qzx {

// The longest number text ("-1.234567E-12"), and the room within which the formatter lays
// texts out by whole words.
inline constexpr std::size_t kLongestNumberText = 13;
inline constexpr std::size_t kNumberTextRoom = 16;

// Number text: the sign place (a blank, or "-" for a negative value), then the body.
struct NumberText {
  std::array<char, kNumberTextRoom> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
};

NumberText formatInteger(Integer value);
NumberText formatSingle(Single value);

// The same texts as a file holds them, without the blank of the sign place, laid out
// straight into a write buffer: at `to`, which must have room for kNumberTextRoom bytes, all
// of which may be written over. The length of the text.
std::size_t layOutInteger(Integer value, Byte* to);
std::size_t layOutSingle(Single value, Byte* to);

// Raise 6 "Overflow" and 13 "Type mismatch".
Integer parseInteger(Bytes fieldText);
Single parseSingle(Bytes fieldText);

// The Integer of a field's text, or nothing where parseInteger would raise 6 or 13.
std::optional<Integer> integerFieldValue(Bytes fieldText);

}  // namespace qzx
