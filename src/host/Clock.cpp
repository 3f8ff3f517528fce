#include "host/Clock.h"

#include <thread>

namespace qzx::host {
namespace {

class Monotonic final : public Clock {
 public:
  Instant now() override {
    return std::chrono::duration_cast<Instant>(MonotonicClock::now().time_since_epoch());
  }
};

}  // namespace

void pauseFor(std::chrono::nanoseconds span) { std::this_thread::sleep_for(span); }

Clock& monotonicClock() {
  static Monotonic clock;
  return clock;
}

}  // namespace qzx::host
