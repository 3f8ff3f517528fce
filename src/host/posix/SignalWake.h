#pragma once
// What the POSIX host's own waits and threads need of its signal handling.
#include <csignal>

namespace qzx::host {

// Takes the fault signals out of a set of signals to block: a routine beside the main
// routine blocks every other signal, but a fault of its own must reach the fault handler.
void allowFaultSignals(sigset_t* blocked);

// A descriptor that becomes readable when a termination signal arrives, so that a wait for
// input can wake for it. -1 before catchTerminationSignals.
int terminationWakeDescriptor();

}  // namespace qzx::host
