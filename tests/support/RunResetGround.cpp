// The parts of the run's reset that stand on the ground layer alone (the failure record and the
// string storage), so that a build without data file access has them too.
#include <algorithm>
#include <cassert>
#include <string>

#include "failure/RaiseError.h"
#include "support/RunReset.h"

namespace qzx::test {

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
