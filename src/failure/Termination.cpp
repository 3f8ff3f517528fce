/*
 * Stores a signal's number with one compare-exchange that succeeds only from 0.
 */
#include "failure/Termination.h"

namespace qzx {

void noteTerminationSignal(int signal) noexcept {
  int none = 0;
  termination::requested.compare_exchange_strong(none, signal);
}

}  // namespace qzx
