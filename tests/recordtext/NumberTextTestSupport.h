#pragma once
// Helpers shared by the number text tests: bit patterns of Singles, bytes of texts, and
// running a parser to its value or its failure code.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "failure/RaiseError.h"
#include "failure/SharedTypes.h"
#include "support/RunReset.h"

namespace qzx::test {

inline std::uint32_t bitsOf(Single value) { return std::bit_cast<std::uint32_t>(value); }
inline Single singleFromBits(std::uint32_t bits) { return std::bit_cast<Single>(bits); }

inline std::string bitsText(Single value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bitsOf(value)));
  return text;
}

inline Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

template <typename Value>
struct Outcome {
  FailureCode failure = 0;
  Value value{};
};

template <typename Parse>
auto outcomeOf(Parse parse, std::string_view text) -> Outcome<decltype(parse(bytesOf(text)))> {
  try {
    return {0, parse(bytesOf(text))};
  } catch (const RunEnd& end) {
    forgetFailure();
    return {end.code, {}};
  }
}

}  // namespace qzx::test
