#pragma once
// The request to end the run that a termination signal makes: the first signal's number, or
// 0. The host's signal handler notes it; every step of the run, the tone player and the
// host's waits read it. Both sides are lock-free, so that noting it is safe at any moment.
#include <atomic>

namespace qzx {

namespace termination {
// Written by a signal handler, read by the main routine and the tone player. Read inline:
// every statement of a read or write looks at it.
inline std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace termination

// Async-signal-safe; a later signal does not replace the first.
void noteTerminationSignal(int signal) noexcept;

// The signal that asked the run to end, or 0.
inline int terminationSignal() noexcept { return termination::requested.load(); }

}  // namespace qzx
