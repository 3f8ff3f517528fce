#pragma once
// The leading 128 bits of 5^q for every power of ten a Double can need, built at compile
// time from exact integer arithmetic. 5^q = (high * 2^64 + low + f) * 2^(binaryExponent(q) -
// 127) with 0 <= f < 1: the bits are truncated, never rounded up, so the product with them
// errs only downwards.
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace qzx::powers_of_five {

inline constexpr int kMinPower = -342;  // 18 digits with a leading power of -325
inline constexpr int kMaxPower = 308;
// 5^q fits in 128 bits, so its leading bits are all of it.
inline constexpr int kMaxExactPower = 55;

struct LeadingBits {
  std::uint64_t high;  // the top bit is set
  std::uint64_t low;
};

// Domain: kMinPower <= q <= kMaxPower. floor(log2(5^q)), by a fixed-point log2(5); the table
// below checks it against the exact bit length of every power.
constexpr int binaryExponent(int q) { return (q * 152170) >> 16; }

namespace detail {

// An unsigned integer of 32-bit words, least significant first, just large enough for the
// table: 2^960 / 5^342 still has 128 bits.
inline constexpr std::size_t kWords = 31;
using Wide = std::array<std::uint32_t, kWords>;

constexpr int bitLength(const Wide& n) {
  for (std::size_t i = kWords; i > 0; --i)
    if (n[i - 1] != 0) return static_cast<int>(32 * (i - 1)) + 32 - __builtin_clz(n[i - 1]);
  return 0;
}

constexpr void multiplyByFive(Wide& n) {
  std::uint64_t carry = 0;
  for (std::uint32_t& word : n) {
    carry += std::uint64_t{word} * 5;
    word = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  assert(carry == 0);
}

// floor(floor(x / 5) / 5) = floor(x / 25): repeated division stays exact.
constexpr void divideByFive(Wide& n) {
  std::uint64_t remainder = 0;
  for (std::size_t i = kWords; i > 0; --i) {
    remainder = (remainder << 32) | n[i - 1];
    n[i - 1] = static_cast<std::uint32_t>(remainder / 5);
    remainder %= 5;
  }
}

// Domain: n has at least 128 bits. Its top 128 bits, truncated.
constexpr LeadingBits leadingBits(const Wide& n) {
  const int shift = bitLength(n) - 128;
  std::array<std::uint32_t, 4> words{};
  for (int i = 0; i < 4; ++i) {
    const int bit = shift + 32 * i;
    const auto word = static_cast<std::size_t>(bit / 32);
    const int offset = bit % 32;
    std::uint64_t pair = n[word];
    if (word + 1 < kWords) pair |= std::uint64_t{n[word + 1]} << 32;
    words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(pair >> offset);
  }
  return {(std::uint64_t{words[3]} << 32) | words[2], (std::uint64_t{words[1]} << 32) | words[0]};
}

constexpr std::uint64_t shiftedLeft(std::uint64_t bits, int count) { return count >= 64 ? 0 : bits << count; }

// 5^q for q >= 0 below 2^128 is shifted up to 128 bits, so its leading bits are exact.
constexpr LeadingBits leadingBitsOfSmall(const Wide& n) {
  const int shift = 128 - bitLength(n);
  const std::uint64_t low = (std::uint64_t{n[1]} << 32) | n[0];
  const std::uint64_t high = (std::uint64_t{n[3]} << 32) | n[2];
  if (shift == 0) return {high, low};
  const std::uint64_t carried = shift >= 64 ? shiftedLeft(low, shift - 64) : low >> (64 - shift);
  return {shift >= 64 ? carried : (high << shift) | carried, shiftedLeft(low, shift)};
}

struct Table {
  std::array<LeadingBits, kMaxPower - kMinPower + 1> bits{};
  bool exponentsAgree = true;  // binaryExponent matches every exact bit length
};

constexpr Table build() {
  Table table;
  Wide power{};
  power[0] = 1;
  for (int q = 0; q <= kMaxPower; ++q, multiplyByFive(power)) {
    const int length = bitLength(power);
    table.bits[static_cast<std::size_t>(q - kMinPower)] = length <= 128 ? leadingBitsOfSmall(power) : leadingBits(power);
    if (binaryExponent(q) != length - 1) table.exponentsAgree = false;
  }
  // floor(2^960 / 5^k): for q = -k the leading bits are those of 5^q, and 2^960 / 5^k lies
  // strictly between two powers of two, which gives floor(log2(5^q)) from its bit length.
  constexpr int kScale = 960;
  Wide reciprocal{};
  reciprocal[kScale / 32] = std::uint32_t{1} << (kScale % 32);
  for (int q = -1; q >= kMinPower; --q) {
    divideByFive(reciprocal);
    const int length = bitLength(reciprocal);
    table.bits[static_cast<std::size_t>(q - kMinPower)] = leadingBits(reciprocal);
    if (binaryExponent(q) != length - kScale - 1) table.exponentsAgree = false;
  }
  return table;
}

inline constexpr Table kTable = build();
static_assert(kTable.exponentsAgree, "the fixed-point log2(5) must give every exact bit length");

}  // namespace detail

// Domain: kMinPower <= q <= kMaxPower.
constexpr const LeadingBits& leadingBits(int q) {
  assert(q >= kMinPower && q <= kMaxPower);
  return detail::kTable.bits[static_cast<std::size_t>(q - kMinPower)];
}

}  // namespace qzx::powers_of_five
