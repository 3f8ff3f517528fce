#include "support/RunReset.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"

namespace qzx::test {

void resetRun() {
  setUpFileAccess();
  // The file slot releases without a close only after a failure.
  if (failureRecord().first == 0) failureRecord().first = error::PathFileAccessError;
  runEndSlots();
  restoreAll();
  forgetFailure();
}

void forgetFailure() { failureRecord() = {}; }

StringStorageRoom::StringStorageRoom(std::size_t room) {
  assert(room <= stringStorageCapacity() - stringStorageInUse() && "the room is there");
  for (std::size_t left = stringStorageCapacity() - stringStorageInUse() - room; left > 0;) {
    const std::size_t length = std::min(left, kMaxStringLength);
    taken_.emplace_back(std::string(length, 'x'));
    left -= length;
  }
}

}  // namespace qzx::test
