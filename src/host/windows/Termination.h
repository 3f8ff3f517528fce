#pragma once
// The event that a console control event ending the run sets, so that the host's waits
// (keys, pauses, standard input) end at once. Never reset: once set, the run is ending.
#include <windows.h>

namespace qzx::host {

// nullptr before catchTerminationSignals.
HANDLE terminationWakeEvent();

}  // namespace qzx::host
