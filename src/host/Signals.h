#pragma once
// The ways the system can interrupt or end the process, as the run meets them: POSIX signals,
// or on Windows the console's control events and unhandled exceptions. Each call gives back
// what puts the handling it changed back as it was found; the start-up registers it with the
// end of run. A signal that was ignored when the program started stays ignored.
#include <functional>

namespace qzx::host {

// Ctrl-C and Ctrl-Break never end the program: an interrupt is ignored for the run, and so
// is a broken pipe (a standard output that went away swallows what is written).
[[nodiscard]] std::function<void()> ignoreInterrupts();

// A file size limit makes a write fail, which the file layer reports as a full disk, instead
// of ending the process in the middle of a new file.
[[nodiscard]] std::function<void()> ignoreFileSizeLimit();

// A hang-up, a termination request, a quit signal and every other signal whose default ends
// the process (on Windows: the console closed, a logoff, a shutdown) is noted and wakes the
// main routine; the run then ends at its next step, with every change undone, and the
// process ends by the same signal. The request is noted in failure/Termination.h, where the
// run reads it.
[[nodiscard]] std::function<void()> catchTerminationSignals();

// A fault (a bad address, an arithmetic fault, an abort, ...), whether it is real or sent:
// the terminal modes found are put back, then the process ends by the same fault.
[[nodiscard]] std::function<void()> catchFaultSignals();

// Stop and continue: on a stop the terminal modes found are given back and the process
// stops; on the continue the key modes are set again. Nothing where the host has no stops.
[[nodiscard]] std::function<void()> catchStopSignals();

// After the end sequence: ends the process by the signal that asked for it.
[[noreturn]] void endBySignal(int signal);

}  // namespace qzx::host
