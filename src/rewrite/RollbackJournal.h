#pragma once
// The rollback copy of a data file that is rewritten in place: its old contents, kept safe on
// the disk for as long as the file may hold a mixture of old and new bytes, so that a run
// killed in that span is healed by the next one ("hot" copy: valid, and its maker gone).
//
// Where it lives: beside the data file where its directory takes a new entry, otherwise in
// the user's state directory (StateDirectory.h). It is written unnamed where the file
// system allows (O_TMPFILE) and given its name only once it is complete and on the disk, so
// that a killed run leaves either a whole copy or none; its directory is flushed after it
// appears and after it goes. What it holds and its name: RollbackFormat.h.
//
// The maker of a copy is alive exactly while it holds the data file's advisory lock, so
// recovery runs under that lock only. Recovery puts a copy's contents back only when the copy
// proves itself a complete and intact rollback copy of this very file (device and inode) and
// belongs to this user, the data file's owner or root. A copy of this file that is
// incomplete was cut off before the file was touched: one of this user's own is removed.
// Anything else under such a name (foreign, of another file, another user's) is never
// removed or changed.
#include <cstdint>
#include <string>

#include "failure/SharedTypes.h"
#include "host/HostError.h"
#include "rewrite/HostFile.h"

namespace qzx::host {

struct RollbackCopy {
  std::string path;       // empty: no copy could be written anywhere
  std::string directory;  // the directory it is named in
  FileIdentity identity;  // of the copy itself: only this file is ever removed under its name
};

struct SavedCopy {
  HostErrorClass error = HostErrorClass::None;
  RollbackCopy copy;
};

// Writes and flushes the copy of the old contents of the data file with that identity.
// Where every place refuses it for want of room or rights (a full disk, a read-only
// directory and no usable home), the answer is no error and no copy: the rewrite then goes on
// protected against failures (the old contents are in memory) but not against a crash.
// Any other failure (a device error) is an error, and nothing is left.
SavedCopy saveRollbackCopy(const WriteTarget& target, FileIdentity dataFile, Bytes oldContents);

struct RemovedCopy {
  bool removed = false;  // the name is gone; a failure after it is the directory's flush
  HostErrorClass error = HostErrorClass::None;
};

// Removes the copy if its name still leads to it, then flushes its directory.
RemovedCopy removeRollbackCopy(const RollbackCopy& copy);

// Puts the old contents back over a data file open for writing: the first `overwritten` bytes
// written again (the rest were never touched), the file cut to the old length, flushed. Needs
// no new room: every byte goes where a byte of the file already was.
HostErrorClass putBackOldContents(int fd, Bytes oldContents, std::uint64_t overwritten);

// Called under the data file's lock, before the file's first read in a run, with the path of
// the file itself (links followed, as findWriteTarget gives it) and its identity. A hot copy
// of this file puts the old contents back and is removed. A copy under this file's names that
// cannot be read, is damaged (all its length, or more, but not as written) or does not belong
// to a user who may change the file is a sharing violation: the run must not read a file that
// may be half rewritten. A recovered file has a new change
// time: its facts are to be taken after this.
HostErrorClass recoverRollbackCopy(const std::string& dataFilePath, FileIdentity identity);

}  // namespace qzx::host
