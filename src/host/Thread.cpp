/*
 * Runs one routine at a time on a std::thread held in State.
 */
#include "host/Thread.h"

#include <system_error>
#include <thread>

#include "host/ThreadStart.h"

namespace qzx::host {

struct Thread::State {
  std::thread thread;
};

Thread::Thread() : state_(std::make_unique<State>()) {}

Thread::~Thread() { join(); }

bool Thread::start(std::function<void()> routine) {
  if (running()) return false;
  try {
    state_->thread = startThread(std::move(routine));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Stays true after the routine has returned, until join; start refuses a new routine until then.
bool Thread::running() const { return state_->thread.joinable(); }

void Thread::join() {
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace qzx::host
