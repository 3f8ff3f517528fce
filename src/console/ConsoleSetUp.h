#pragma once
// The console's start-up: the console test of the standard handles, the screen's size and
// cursor, the terminal modes. Every change registers its undo.
namespace qzx {

void setUpConsole();

}  // namespace qzx
