// Placeholder console until the screen, the keyboard and the terminal are built: writes the
// bytes to standard output with CR LF line ends and reads keys from standard input.
#include "console/ConsoleSetUp.h"
#include "console/Keyboard.h"
#include "console/Screen.h"
#include "failure/ConsoleFlags.h"
#include "failure/RaiseError.h"
#include "host/StandardStreams.h"

namespace qzx {

void setUpConsole() {
  setConsoleFlags({host::isTerminal(0), host::isTerminal(1)});
}

void clearScreen(const std::source_location& where) { noteCallSite(where); }

void printString(const String& text, bool lineEnd, const std::source_location& where) {
  noteCallSite(where);
  host::writeStandardOutput(text.view());
  if (lineEnd) host::writeStandardOutput("\r\n");
}

String readKey(const std::source_location& where) {
  noteCallSite(where);
  const auto byte = host::readStandardInputByte();
  if (!byte) endRun();
  const Byte key = *byte;
  return String{Bytes{&key, 1}};
}

void waitForAnyKey() { host::readStandardInputByte(); }

}  // namespace qzx
