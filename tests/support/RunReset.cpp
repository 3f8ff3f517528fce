#include "support/RunReset.h"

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

}  // namespace qzx::test
