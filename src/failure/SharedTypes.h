#pragma once
// The value types every subsystem shares: the program's Integer and Single, and the bytes
// that its Strings and data files are made of.
#include <cstdint>
#include <span>

namespace qzx {

using Integer = std::int16_t;  // 16-bit two's complement, -32768 to 32767
using Single = float;          // IEEE 754 binary32
using Byte = std::uint8_t;     // one byte of code page 437
using Bytes = std::span<const Byte>;

static_assert(sizeof(Single) == 4, "a Single is binary32");

// Truth values as the program stores them.
inline constexpr Integer kTrue = -1;
inline constexpr Integer kFalse = 0;

}  // namespace qzx
