#pragma once
// The scan shared by both parsers: the text of a numeric field read as one number, with the
// facts the two parsers check before they narrow the value.
#include "failure/SharedTypes.h"

namespace qzx {

// The type mark that may follow a number.
enum class TypeMark : char {
  None = 0,
  Exclamation = '!',  // Single
  Hash = '#',         // Double
  Percent = '%',      // Integer
  Ampersand = '&',    // long integer
};

struct NumberScan {
  double value = 0;       // 0 when the text holds no digit
  bool tooLarge = false;  // the magnitude rounds beyond the largest Double
  bool plain = false;     // an integer without point or exponent that fits in 32 bits
  TypeMark mark = TypeMark::None;
};

// Never fails: text without a number scans as 0.
NumberScan scanNumberText(Bytes fieldText);

}  // namespace qzx
