#pragma once
// The lock that the main routine and the tone player share, and the wake-up between them,
// with waits measured on a Clock. Tests replace it with one that moves their hand-driven
// clock instead of sleeping.
#include <memory>

#include "host/Clock.h"

namespace qzx::host {

class Rendezvous {
 public:
  virtual ~Rendezvous() = default;

  // Lockable, for std::unique_lock.
  virtual void lock() = 0;
  virtual void unlock() = 0;

  // The tone player's wait. With the lock held: lets it go until wakeAll or until the clock
  // reaches deadline (kNever: no deadline), then takes it again. May also return early;
  // callers test again.
  virtual void waitForWake(Instant deadline) = 0;

  // Lock held or not: every waiter tests its condition again.
  virtual void wakeAll() = 0;

  // The main routine's wait, a sleep that wakeAll does not end: with the lock held, lets it
  // go until the clock reaches deadline or a termination signal arrives, then takes it
  // again. The main routine only ever waits for a time on the tones' schedule. A condition
  // variable cannot be woken from a signal handler, so the host's rendezvous waits here on
  // the signal's wake descriptor instead. Tests' rendezvous keep the plain wait.
  virtual void sleepUntil(Instant deadline) { waitForWake(deadline); }
};

// Waits on the host's monotonic clock (monotonicClock()).
std::unique_ptr<Rendezvous> makeRendezvous();

}  // namespace qzx::host
