#include "console/Screen.h"

#include "console/ConsoleState.h"
#include "failure/CallSite.h"
#include "failure/RaiseError.h"

namespace qzx {

void clearScreen(const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  ConsoleState& console = consoleState();
  if (console.screen) {
    console.screen->clear();
  } else if (console.controllingTerminal) {
    // Standard output is not the console: the screen is cleared all the same, and
    // nothing is written to standard output.
    console.controllingTerminal->clearRows(console.size.rows);
    console.controllingTerminal->placeCursor(1, 1);
    console.controllingTerminal->flush();
  }
}

void printString(const String& text, bool lineEnd, const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  printItem(consoleState().sink(), text.bytes(), lineEnd);
}

void printText(std::string_view text, bool lineEnd, const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  printItem(consoleState().sink(), {reinterpret_cast<const Byte*>(text.data()), text.size()},
            lineEnd);
}

}  // namespace qzx
