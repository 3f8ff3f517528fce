#include "host/ThreadStart.h"

#include <pthread.h>
#include <signal.h>

#include "host/posix/SignalWake.h"

namespace qzx::host {
namespace {

// A new thread inherits the signal mask of the one that starts it: every signal but the
// faults is blocked for the moment of the start, so the routine beside the main routine never
// takes one. A termination signal then always interrupts the main routine, at whatever it
// waits for; a fault of the routine itself still reaches the handler that puts the terminal
// back.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    allowFaultSignals(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

std::thread startThread(std::function<void()> routine) {
  const SignalsBlocked forTheNewThread;
  return std::thread(std::move(routine));
}

}  // namespace qzx::host
