#pragma once
// What the next run does with a rollback copy and the data file it was made for, as found
// after a crash: the one table of recovery's decisions, on bytes alone.
//
// A rewrite in place that is interrupted (killed, or cut off by a power loss) leaves the file
// in one of a known set of states: at each place the old byte or the new one, its length
// anywhere between the shorter and the longer of the two. Past the shorter length a file
// that was being extended may also hold a zero byte where the extension's length reached the
// disk before its bytes did (a power cut). Only such a file gets its old contents back; one
// that holds exactly the new contents keeps them. Anything else was changed after the crash
// (edited, restored, deleted and made anew) and is left exactly as it is.
#include "failure/SharedTypes.h"
#include "rewrite/RollbackFormat.h"

namespace qzx::host {

enum class FileAfterCrash {
  Old,          // exactly the old contents: nothing to put back
  New,          // exactly the new contents: the rewrite got through
  Interrupted,  // a state an interrupted rewrite leaves, neither old nor new
  Changed,      // anything else
};

FileAfterCrash fileAfterCrash(Bytes file, Bytes oldContents, Bytes newContents);

struct RecoveryStep {
  bool putBack = false;     // the old contents written back into the file
  bool removeCopy = false;  // the copy has done its work, or is this user's own stale copy
};

// copy: a copy whose header names this file. ownCopy: it belongs to the user this run is.
// state: of the file, for a whole copy (unused otherwise).
RecoveryStep recoveryStep(CopyCondition copy, FileAfterCrash state, bool ownCopy);

}  // namespace qzx::host
