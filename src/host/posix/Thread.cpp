#include "host/Thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "host/posix/SignalWake.h"

namespace qzx::host {

struct Thread::State {
  std::thread thread;
};

Thread::Thread() : state_(std::make_unique<State>()) {}

Thread::~Thread() { join(); }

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

bool Thread::start(std::function<void()> routine) {
  if (running()) return false;
  try {
    const SignalsBlocked forTheNewThread;
    state_->thread = std::thread(std::move(routine));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool Thread::running() const { return state_->thread.joinable(); }

void Thread::join() {
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace qzx::host
