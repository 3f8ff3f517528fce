#pragma once
// The two small text operations of the dialogue.
#include <source_location>

#include "failure/String.h"

namespace qzx {

// A copy in which only the bytes a to z become A to Z.
String upperCase(const String& text,
                 const std::source_location& where = std::source_location::current());

// count copies of the byte code; a negative count is error 5 "Illegal function call".
String repeatChar(int count, Byte code,
                  const std::source_location& where = std::source_location::current());

}  // namespace qzx
