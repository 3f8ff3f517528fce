#pragma once
// The first stage of formatting a Single: its magnitude rounded to seven significant
// decimal digits. The rounding works on the exact binary value (every Single has a finite
// decimal expansion) and rounds halves away from zero: the eighth significant digit alone
// decides, 5 to 9 raising the seventh digit.
#include <cstdint>

#include "recordtext/SingleLayout.h"

namespace qzx {

// The magnitude reads digits times ten to the power exponent.
struct DecimalDigits {
  std::uint32_t digits;  // 1000000 to 9999999
  int exponent;          // -51 to 32
};

// Domain: a finite Single other than zero; the sign is ignored.
DecimalDigits sevenDigits(Single value);

// The same by exact integer arithmetic alone, where sevenDigits's quick way cannot decide.
// Domain: a finite, non-zero magnitude.
DecimalDigits exactSevenDigits(single_layout::BinaryValue magnitude);

}  // namespace qzx
