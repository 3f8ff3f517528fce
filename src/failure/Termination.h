#pragma once
// The request to end the run that a termination signal makes: the first signal's number, or
// 0. The host's signal handler notes it; every step of the run, the tone player and the
// host's waits read it. Both sides are lock-free, so that noting it is safe at any moment.
namespace qzx {

// Async-signal-safe; a later signal does not replace the first.
void noteTerminationSignal(int signal) noexcept;

// The signal that asked the run to end, or 0.
int terminationSignal() noexcept;

}  // namespace qzx
