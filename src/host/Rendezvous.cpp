/*
 * Builds the rendezvous on one mutex and one condition variable, with two ways to wait.
 * waitForWake waits on the variable, while sleepUntil pauses without it, so wakeAll cannot reach
 * that sleep. Both are entered and left with the mutex held.
 */
#include "host/Rendezvous.h"

#include <cassert>
#include <condition_variable>
#include <mutex>

namespace qzx::host {
namespace {

class ThreadRendezvous final : public Rendezvous {
 public:
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }

  void waitForWake(Instant deadline) override {
    // Takes over the mutex that the caller has already locked, without locking it again.
    std::unique_lock held{mutex_, std::adopt_lock};
    if (deadline == kNever) {
      woken_.wait(held);
    } else {
      woken_.wait_until(held, MonotonicClock::time_point{
                                  std::chrono::duration_cast<MonotonicClock::duration>(deadline)});
    }
    held.release();  // the caller keeps holding the lock
  }

  void wakeAll() override { woken_.notify_all(); }

  void sleepUntil(Instant deadline) override {
    assert(deadline != kNever && "the main routine waits only for a time on the schedule");
    const Instant left = deadline - monotonicClock().now();
    // A deadline already reached returns without ever letting the lock go.
    if (left <= Instant::zero()) return;
    mutex_.unlock();
    pauseFor(left);
    mutex_.lock();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
};

}  // namespace

std::unique_ptr<Rendezvous> makeRendezvous() { return std::make_unique<ThreadRendezvous>(); }

}  // namespace qzx::host
