#include "host/Clock.h"

#include "failure/Termination.h"
#include "host/TerminationWait.h"

namespace qzx::host {
namespace {

class Monotonic final : public Clock {
 public:
  Instant now() override {
    return std::chrono::duration_cast<Instant>(MonotonicClock::now().time_since_epoch());
  }
};

}  // namespace

// A sleep would go on through a termination request (the library restarts it on a signal),
// so the pause waits for the request itself, which ends it at once.
void pauseFor(std::chrono::nanoseconds span) {
  const MonotonicClock::time_point deadline = MonotonicClock::now() + span;
  for (;;) {
    if (terminationSignal() != 0) return;
    const auto left = deadline - MonotonicClock::now();
    if (left <= MonotonicClock::duration::zero()) return;
    if (waitForTerminationRequest(left)) return;
  }
}

Clock& monotonicClock() {
  static Monotonic clock;
  return clock;
}

}  // namespace qzx::host
