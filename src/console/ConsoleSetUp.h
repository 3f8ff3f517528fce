#pragma once
// The console's start-up: the console test of the standard handles, the screen's size and
// cursor, the terminal modes, the tone player. Every change registers its undo.
namespace qzx {

void setUpConsole();
void setUpTonePlayer();

}  // namespace qzx
