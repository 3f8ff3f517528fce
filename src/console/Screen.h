#pragma once
// The screen the dialogue is drawn on: a text screen of W columns and H rows whose rows 1 to
// H-1 form the text window, or the standard output when that is not the console.
#include <source_location>
#include <string_view>

#include "failure/String.h"

namespace qzx {

// Clears the whole screen and puts the cursor at row 1, column 1.
void clearScreen(const std::source_location& where = std::source_location::current());

// Writes the text at the cursor under the fit rule; a line end follows when wanted.
void printString(const String& text, bool lineEnd,
                 const std::source_location& where = std::source_location::current());

// The same for one of the program's fixed texts. A fixed text is no String: it takes no room
// in the string storage, so that a storage that the program list filled cannot keep the
// run from showing its progress and its closing message.
void printText(std::string_view text, bool lineEnd,
               const std::source_location& where = std::source_location::current());

}  // namespace qzx
