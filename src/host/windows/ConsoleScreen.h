#pragma once
// The program's terminal output drawn on a console screen buffer: each step of it
// (ConsoleSequences) through the buffer's own calls, in the visible window, the glyphs
// written as Unicode (WriteConsoleW), blanks and scrolled rows in the normal attribute.
#include <windows.h>

#include <string_view>

namespace qzx::host {

void drawOnConsole(HANDLE screen, std::string_view bytes);

}  // namespace qzx::host
