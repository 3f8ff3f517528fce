#pragma once
// How each host waits for a termination request, so that a pause ends at once: POSIX on its
// signal's wake descriptor, Windows on the event its control handler sets.
#include <chrono>

namespace qzx::host {

// Waits at most limit; true when the request has come.
bool waitForTerminationRequest(std::chrono::nanoseconds limit);

}  // namespace qzx::host
