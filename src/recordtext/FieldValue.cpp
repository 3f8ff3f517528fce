/*
 * Cuts a collected string field down to its value without copying: the result is a view into the
 * caller's bytes.
 */
#include <algorithm>
#include <cstring>

#include "recordtext/FieldScan.h"

namespace qzx {

Bytes stringFieldValue(Bytes collected) {
  constexpr Byte kTab = 0x09;
  const auto isLeadingFill = [](Byte b) {
    return b == field_byte::Blank || b == kTab || b == field_byte::Lf;
  };
  const auto start = std::find_if_not(collected.begin(), collected.end(), isLeadingFill);
  Bytes rest = collected.subspan(static_cast<std::size_t>(start - collected.begin()));
  if (!rest.empty() && rest.front() == field_byte::Quote) {
    rest = rest.subspan(1);
    // Bytes after the closing quote are dropped: "a "x gives a and its blank.
    const void* const close = std::memchr(rest.data(), field_byte::Quote, rest.size());
    if (close == nullptr) return rest;
    return rest.first(static_cast<std::size_t>(static_cast<const Byte*>(close) - rest.data()));
  }
  // Only blanks go here; a trailing tab stays in the value.
  std::size_t length = rest.size();
  while (length > 0 && rest[length - 1] == field_byte::Blank) --length;
  return rest.first(length);
}

}  // namespace qzx
