#include <poll.h>

#include <cerrno>
#include <ctime>

#include "failure/Termination.h"
#include "host/Clock.h"
#include "host/posix/SignalWake.h"

namespace qzx::host {
namespace {

timespec timespecOf(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>((span - seconds).count())};
}

}  // namespace

// A sleep would go on through a termination signal (the library restarts it), so the pause
// waits on the signal's wake descriptor instead, which ends it at once.
void pauseFor(std::chrono::nanoseconds span) {
  const MonotonicClock::time_point deadline = MonotonicClock::now() + span;
  for (;;) {
    if (terminationSignal() != 0) return;
    const auto left = deadline - MonotonicClock::now();
    if (left <= MonotonicClock::duration::zero()) return;
    pollfd wake{terminationWakeDescriptor(), POLLIN, 0};
    const timespec timeout = timespecOf(left);
    if (::ppoll(&wake, 1, &timeout, nullptr) > 0) return;
  }
}

}  // namespace qzx::host
