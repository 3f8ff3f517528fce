#include "host/Clock.h"

namespace qzx::host {
namespace {

class Monotonic final : public Clock {
 public:
  Instant now() override {
    return std::chrono::duration_cast<Instant>(MonotonicClock::now().time_since_epoch());
  }
};

}  // namespace

Clock& monotonicClock() {
  static Monotonic clock;
  return clock;
}

}  // namespace qzx::host
