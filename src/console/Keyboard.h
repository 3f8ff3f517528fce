#pragma once
// Key input: one key, without echo.
#include <source_location>

#include "failure/String.h"

namespace qzx {

// Waits for one key and gives its byte (the zero byte for the keys that give no
// character). From a standard input that is not the console: its next byte, and at its
// end the run ends through endRun, silently.
String readKey(const std::source_location& where = std::source_location::current());

// The key wait after a report: discards every key typed so far, then waits for one.
void waitForAnyKey();

}  // namespace qzx
