#include <windows.h>

#include "failure/Termination.h"
#include "host/Clock.h"
#include "host/windows/Termination.h"

namespace qzx::host {

// A pause waits on the termination event, which ends it at once.
void pauseFor(std::chrono::nanoseconds span) {
  const MonotonicClock::time_point deadline = MonotonicClock::now() + span;
  for (;;) {
    if (terminationSignal() != 0) return;
    const auto left = deadline - MonotonicClock::now();
    if (left <= MonotonicClock::duration::zero()) return;
    // Rounded up: a wait of 0 ms for a pause of less would spin until the deadline.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const HANDLE wake = terminationWakeEvent();
    if (wake == nullptr) {
      ::Sleep(static_cast<DWORD>(milliseconds));
    } else if (::WaitForSingleObject(wake, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0) {
      return;
    }
  }
}

}  // namespace qzx::host
