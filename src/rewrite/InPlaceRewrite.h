#pragma once
// The new contents of a file written over its old bytes, under the same name and in the same
// file, for where a new file cannot take the old one's place with everything that makes it
// that file (its links, owner, attributes, a directory that takes no new entry, a disk
// without room for a second copy). The old contents stay recoverable throughout.
//
//        create           commit: cut, sync          copy removed
//   none ------> open ----------------------> closed ------------> committed
//                 |                              |
//                 +--- discard, or any failure --+-------------> removed
//
// - create opens the file for writing without cutting it and checks that it is still the
//   file that was read, unchanged since (device, inode, size, change time); then the old contents
//   go to a rollback copy (RollbackJournal.h), whole and on the disk before the first byte is
//   written in place. Where no place takes a copy for want of room or rights, the rewrite goes
//   on without one; rollbackCopyPath() tells, so that a caller that will not write unprotected
//   can discard it.
// - write puts bytes over the old ones from the start; nothing is cut yet, so the file never
//   holds fewer bytes than it did.
// - commit cuts the file to the new length and flushes it, and then removes the rollback
//   copy: that removal is the point of no return. A failure after it (flushing the copy's
//   directory, closing the file) is reported while the new contents stand.
// - Every failure before that point, and discard, puts the old contents back (the bytes
//   overwritten so far written again, the file cut to its old length, flushed) without
//   needing new room, then removes the copy; later calls give the first error again. When the
//   old contents cannot be put back, the copy stays for the next run to heal the file with.
//   Discarding twice is harmless; so is destroying an open rewrite, which discards it.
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
  // Every byte written, or the failure. A short count is a full disk.
  HostErrorClass write(Bytes bytes);
  // Asks for the position at the end of the file; changes nothing in it.
  HostErrorClass seekToEnd();
  HostErrorClass commit();
  void discard();

  State state() const { return state_; }
  // Where the old contents are kept while the rewrite is open; empty without a copy.
  const std::string& rollbackCopyPath() const { return copy_.path; }

 private:
  HostErrorClass openTheFileRead(const WriteTarget& target, const FileFacts& asRead);
  HostErrorClass fail(HostErrorClass error);
  void closeFile();

  State state_ = State::None;
  int fd_ = -1;
  HostErrorClass firstError_ = HostErrorClass::None;
  std::vector<Byte> oldContents_;
  std::uint64_t written_ = 0;      // the new contents' length so far
  std::uint64_t overwritten_ = 0;  // how far a write may have reached, failed ones included
  bool changed_ = false;           // whether any write or cut was tried on the file
  RollbackCopy copy_;
};

}  // namespace qzx::host
