#pragma once
// The command tail: the text after the program name, normalised.
#include <source_location>
#include <string_view>

#include "failure/String.h"

namespace qzx {

// The host passes the arguments one by one, as UTF-8; each is taken as the code page 437
// bytes the user typed (as a key typed at the prompt is), and they are joined with single
// blanks. Then
// leading blanks are skipped, the bytes are taken up to a carriage return or a zero byte,
// and a to z are upper-cased. Trailing blanks stay.
String commandTail(const std::source_location& where = std::source_location::current());

// The normalisation alone, for a tail already joined.
String normalisedTail(std::string_view rawTail);

}  // namespace qzx
