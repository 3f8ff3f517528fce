#pragma once
// The bit layout of a Single (IEEE 754 binary32), named once for both directions of the
// number text.
#include <bit>
#include <cstdint>

#include "failure/SharedTypes.h"

namespace qzx::single_layout {

inline constexpr int kFractionBits = 23;  // stored significand bits
inline constexpr int kExponentBias = 127;
inline constexpr int kExponentMask = 0xFF;
inline constexpr std::uint32_t kFractionMask = (std::uint32_t{1} << kFractionBits) - 1;
inline constexpr std::uint32_t kHiddenBit = std::uint32_t{1} << kFractionBits;
inline constexpr std::uint32_t kSignBit = std::uint32_t{1} << 31;
// The power of two of a significand unit in the smallest binade (subnormals included).
inline constexpr int kMinUnitExponent = 1 - kExponentBias - kFractionBits;  // -149

// A finite, non-zero magnitude as significand times two to the power exponent.
struct BinaryValue {
  std::uint32_t significand;  // 1 to 2^24 - 1
  int exponent;               // -149 to 104
};

constexpr bool isNegative(Single value) { return (std::bit_cast<std::uint32_t>(value) & kSignBit) != 0; }

// Domain: a finite Single other than zero; the sign is ignored.
constexpr BinaryValue decompose(Single value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t fraction = bits & kFractionMask;
  const int biased = static_cast<int>((bits >> kFractionBits) & kExponentMask);
  if (biased == 0) return {fraction, kMinUnitExponent};
  return {fraction | kHiddenBit, biased - kExponentBias - kFractionBits};
}

}  // namespace qzx::single_layout
