#pragma once
// Signal dispositions the run changes. Each call gives back what puts the dispositions it
// changed back as they were found; the start-up registers it with the end of run. A signal
// that was ignored when the program started stays ignored.
#include <csignal>
#include <functional>

namespace qzx::host {

// Ctrl-C and Ctrl-Break never end the program: an interrupt signal is ignored for the run,
// and so is a broken pipe (a standard output that went away swallows what is written).
[[nodiscard]] std::function<void()> ignoreInterrupts();

// A file size limit makes a write fail, which the file layer reports as a full disk, instead
// of ending the process in the middle of a new file.
[[nodiscard]] std::function<void()> ignoreFileSizeLimit();

// A hang-up, a termination request, a quit signal and every other signal whose default ends
// the process is noted and wakes the main routine; the run then ends at its next step, with
// every change undone, and the process ends by the same signal. The request is noted in
// failure/Termination.h, where the run reads it.
[[nodiscard]] std::function<void()> catchTerminationSignals();

// A fault (a bad address, an arithmetic fault, an abort, ...), whether it is real or sent:
// the terminal modes found are put back, then the process ends by the same signal. The
// handler runs on a stack of its own, so that a stack overflow reaches it too.
[[nodiscard]] std::function<void()> catchFaultSignals();

// Stop and continue: on a stop the terminal modes found are given back and the process
// stops; on the continue the key modes are set again.
[[nodiscard]] std::function<void()> catchStopSignals();

// Takes the fault signals out of a set of signals to block: a routine beside the main
// routine blocks every other signal, but a fault of its own must reach the fault handler.
void allowFaultSignals(sigset_t* blocked);

// A descriptor that becomes readable when a termination signal arrives, so that a wait for
// input can wake for it. -1 before catchTerminationSignals.
int terminationWakeDescriptor();

// After the end sequence: ends the process by the signal that asked for it.
[[noreturn]] void endBySignal(int signal);

}  // namespace qzx::host
