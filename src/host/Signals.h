#pragma once
// Signal dispositions the run changes; each change registers its undo with the end of run.
namespace qzx::host {

// Ctrl-C and Ctrl-Break never end the program: an interrupt signal is ignored for the run,
// and so is a broken pipe (a standard output that went away swallows what is written).
void ignoreInterrupts();

// A hang-up, a termination request or a quit signal is noted and wakes the main routine;
// the run then ends at its next step, with every change undone, and the process ends by
// the same signal.
void catchTerminationSignals();

// The signal that asked the run to end, or 0.
int terminationSignal();

// A descriptor that becomes readable when a termination signal arrives, so that a wait for
// input can wake for it. -1 before catchTerminationSignals.
int terminationWakeDescriptor();

// After the end sequence: ends the process by the signal that asked for it.
[[noreturn]] void endBySignal(int signal);

}  // namespace qzx::host
