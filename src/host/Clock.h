#pragma once
// The host's monotonic clock, and the clock interface that the tone player reads and waits
// on, so that tests can drive the player with a clock they move by hand.
#include <chrono>

namespace qzx::host {

using MonotonicClock = std::chrono::steady_clock;

// Returns after the span, or as soon as a termination signal has arrived.
void pauseFor(std::chrono::nanoseconds span);

// A reading of a monotonic clock: nanoseconds since the clock's own origin.
using Instant = std::chrono::nanoseconds;
inline constexpr Instant kNever = Instant::max();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
};

// The host's monotonic clock behind the Clock interface.
Clock& monotonicClock();

}  // namespace qzx::host
