#include "failure/Termination.h"

#include <atomic>

namespace qzx {
namespace {

// Written by a signal handler, read by the main routine and the tone player.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void noteTerminationSignal(int signal) noexcept {
  int none = 0;
  requested.compare_exchange_strong(none, signal);
}

int terminationSignal() noexcept { return requested.load(); }

}  // namespace qzx
