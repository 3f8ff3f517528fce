#pragma once
// The new contents of a file written over its old bytes, under the same name and in the same
// file, for where a new file cannot take the old one's place with everything that makes it
// that file (its links, owner, attributes, a directory that takes no new entry, a disk
// without room for a second copy). The old contents stay recoverable throughout.
//
//        create           commit: copy whole, write, cut, read back      copy removed
//   none ------> open -------------------------------------------> closed ------------> committed
//                 |                                                  |
//                 +------------- discard, or any failure ------------+-------------> removed
//
// - create opens the file for reading and writing without cutting it and checks that it is
//   still the file that was read, unchanged since (device, inode, size, change and
//   modification time); then the start of a rollback copy (RollbackJournal.h), the old
//   contents, goes to the disk. Where no place takes a copy for want of room or rights, or
//   the file is larger than any copy holds, there is no copy; rollbackCopyPath() tells, and a
//   caller that will not write unprotected discards the rewrite.
// - write takes the new contents; the file is not touched yet (they must be in the copy
//   before the first byte is overwritten).
// - commit completes the copy with the new contents (flushed and read back); checks, right
//   before the first write, that the name still leads to the file and that the file is
//   unchanged; writes the new contents over the old; checks again before the cut; cuts the
//   file to the new length, flushes it, and reads it back: only a file that holds exactly
//   the new contents lets the copy go. That removal is the point of no return; a failure
//   after it (flushing the copy's directory, closing the file) is reported while the new
//   contents stand. A change found by a check is a sharing violation; a file read back
//   otherwise than written, a device error.
// - Every failure before that point, and discard, puts the old contents back (the bytes
//   overwritten so far written again, the file cut to its old length, flushed, read back)
//   without needing new room, then removes the copy; later calls give the first error again.
//   The old contents go back only while the file holds what this rewrite may have left in it
//   (RecoveryRules.h): a file that someone else changed meanwhile keeps their change.
//   When the old contents cannot be put back, the copy stays for the next run to heal the
//   file with. Discarding twice is harmless; so is destroying an open rewrite, which discards
//   it.
//
// The descriptor it writes through is its own: closing it leaves an advisory lock held
// through another descriptor (flock or an open-file-description lock) as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "failure/SharedTypes.h"
#include "host/HostError.h"
#include "rewrite/HostFile.h"
#include "rewrite/RollbackJournal.h"

namespace qzx::host {

class InPlaceRewrite {
 public:
  enum class State { None, Open, Closed, Committed, Removed };

  InPlaceRewrite() = default;
  InPlaceRewrite(const InPlaceRewrite&) = delete;
  InPlaceRewrite& operator=(const InPlaceRewrite&) = delete;
  ~InPlaceRewrite() { discard(); }

  // The data file as findWriteTarget found it, its facts as it was read, and its old
  // contents, read whole; they are kept here until the commit.
  HostErrorClass create(const WriteTarget& target, const FileFacts& asRead, Bytes oldContents);
  // Takes the bytes; more than any copy holds is a full disk.
  HostErrorClass write(Bytes bytes);
  // Asks for the position at the end of the file; changes nothing in it.
  HostErrorClass seekToEnd();
  HostErrorClass commit();
  void discard();

  State state() const { return state_; }
  // Where the old contents are kept while the rewrite is open; empty without a copy.
  const std::string& rollbackCopyPath() const { return copy_.path; }

 private:
  HostErrorClass openTheFileRead(const WriteTarget& target);
  HostErrorClass checkUnchanged(const FileFacts& expected) const;
  HostErrorClass writeInPlace();
  HostErrorClass fail(HostErrorClass error);
  bool undoOwnWrites();
  void closeFile();

  State state_ = State::None;
  int fd_ = -1;
  std::string path_;
  FileFacts asRead_;
  HostErrorClass firstError_ = HostErrorClass::None;
  std::vector<Byte> oldContents_;
  std::vector<Byte> newContents_;
  std::uint64_t overwritten_ = 0;  // how far a write may have reached, failed ones included
  bool changed_ = false;           // whether any write or cut was tried on the file
  RollbackCopy copy_;
};

}  // namespace qzx::host
