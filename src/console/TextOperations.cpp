/*
 * Builds each result in a byte vector of its own, leaving the argument untouched, once the call
 * site is noted and a pending signal has had its chance to end the run.
 */
#include "console/TextOperations.h"

#include <vector>

#include "failure/RaiseError.h"

namespace qzx {

String upperCase(const String& text, const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  std::vector<Byte> bytes(text.bytes().begin(), text.bytes().end());
  for (Byte& byte : bytes) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<Byte>(byte - 'a' + 'A');
  }
  return String{Bytes{bytes}};
}

String repeatChar(int count, Byte code, const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  // Must come before the cast: as a std::size_t, -1 would be a huge count and be reported as out
  // of string space.
  if (count < 0) raiseError(error::IllegalFunctionCall);
  // No String is that long: refused before the bytes are gathered, not after.
  if (static_cast<std::size_t>(count) > kMaxStringLength) raiseError(error::OutOfStringSpace);
  const std::vector<Byte> bytes(static_cast<std::size_t>(count), code);
  return String{Bytes{bytes}};
}

}  // namespace qzx
