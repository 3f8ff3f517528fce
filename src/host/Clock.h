#pragma once
// The host's monotonic clock.
#include <chrono>

namespace qzx::host {

using MonotonicClock = std::chrono::steady_clock;

void pauseFor(std::chrono::nanoseconds span);

}  // namespace qzx::host
