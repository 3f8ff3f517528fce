#pragma once
// The Windows handles behind the terminal numbers of host/Terminal.h: 0, 1 and 2 are the
// standard handles as the process has them now; a console opened by name (CONIN$, CONOUT$)
// is given the next number.
#include <windows.h>

namespace qzx::host {

// INVALID_HANDLE_VALUE for a number that names no handle.
HANDLE handleOf(int terminal);

// The console of this process opened by name (L"CONIN$" or L"CONOUT$") under a new number;
// -1 when there is none. closeConsole gives the handle back; harmless twice.
int openConsole(const wchar_t* name);
void closeConsole(int terminal);

// Whether a handle is a console's input buffer or screen buffer.
bool isConsole(HANDLE handle);

}  // namespace qzx::host
