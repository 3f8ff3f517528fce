#pragma once
// The next run's recovery of a data file from the rollback copy that a run killed, crashed or
// cut off by a power loss left while it rewrote the file in place (RollbackJournal.h).
//
// It runs under the data file's lock, before the file's first read. A candidate is found by
// its place alone (the names the data file's place gives, RollbackFormat.h), and read only
// when it is a regular file no larger than kLargestCopy that belongs to this user, to the
// data file's owner or to root: anything else under such a name is never read, never removed
// and never stops a run (the run's own copy takes another sequence). A candidate proves
// itself a copy of this file by its contents (a valid header naming the file by its name
// beside it, by its whole path in the state directory); the numbers the system hands out
// prove nothing. Then RecoveryRules.h decides what becomes of the file and of the copy.
#include <string>

#include "host/HostError.h"
#include "rewrite/HostFile.h"

namespace qzx::host {

// Called with the path of the file itself (links followed, as findWriteTarget gives it) and
// the identity of the file held, which the path must still lead to. The file changes only
// where it is found in a state that an interrupted rewrite leaves, and is then read back; its
// facts are to be taken again after this. A put-back that fails keeps the copy and is the
// error.
HostErrorClass recoverRollbackCopy(const std::string& dataFilePath, FileIdentity held);

}  // namespace qzx::host
