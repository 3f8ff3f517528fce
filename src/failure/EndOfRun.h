#pragma once
// What runs at every end of the run, whichever way it ends.
//
// End-of-run slots: each subsystem that must act at the end fills its slot when it is set up;
// the end sequence calls the slots in table order (files first, then tones).
//
// Restores: every change to the process or the terminal registers its undo when it is made.
// restoreAll runs the undos newest first, each once, and is safe to call again (and from the
// signal path, which calls it before the process ends).
#include <functional>

namespace qzx {

enum class EndSlot { CloseFiles, StopTones };

void fillEndSlot(EndSlot slot, void (*action)());
void runEndSlots();  // a failure inside one slot does not keep the next from running

void registerRestore(std::function<void()> undo);
void restoreAll();

}  // namespace qzx
