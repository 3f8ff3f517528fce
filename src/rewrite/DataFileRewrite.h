#pragma once
// The data file's promise in one object: new contents take a data file's place whole, or the
// file keeps its old contents, whatever fails, and a crash or a power loss leaves it old or
// new. This is the one interface that writing a data file goes through; which way the new
// contents go in is chosen here.
//
//                 create              commit
//   none -----------------> open ----------------> committed
//                          |  ^ |
//                          +--+ |  a replacement refused by its place (no room, a rename
//                               |  refused) hands what it was given to the in-place path
//                               +--- discard, or any failure ---> removed
//
// The ways in, each with its own promise:
// - through a replacement (ReplacementFile.h): the new contents written beside the file and
//   renamed over it in one step, where that keeps the file what it is (one link; its owner,
//   group, mode, ACL entries and extended attributes all given to the new file);
// - in place (InPlaceRewrite.h), behind a rollback copy of its old and new contents
//   (RollbackJournal.h), everywhere else: a second link, what a new file of this user cannot
//   get, a directory or a name that takes no new file, a disk without room for a second copy.
//   Where no place takes a copy either, the file is not written in place: the refusal that
//   led there is the answer.
// The run that next holds the file heals it from a copy that a killed run left (HostFile.h,
// RollbackRecovery.h).
//
// - create: where the file exists, `held` is it as this run holds it, read.
// - write: bytes in the order they come; a short count anywhere is a full disk.
// - seekToEnd: the position at the end of the new contents; changes nothing.
// - commit: the point of no return; a failure after it is reported while the new contents
//   stand.
// - Every failure before that point leaves the old contents and nothing of the new, keeps the
//   first error, which later calls give again; discarding twice is harmless, and so is
//   destroying an open rewrite, which discards it.
//
// Memory: the old contents of a file rewritten in place are held whole, and so are the new
// contents of a replacement that may still hand over to the in-place path; std::bad_alloc
// reaches the caller.
#include <memory>
#include <vector>

#include "failure/SharedTypes.h"
#include "host/HostError.h"
#include "rewrite/HostFile.h"

namespace qzx::host {

class ReplacementFile;
class InPlaceRewrite;

class DataFileRewrite {
 public:
  enum class State { None, Open, Committed, Removed };

  DataFileRewrite();
  DataFileRewrite(const DataFileRewrite&) = delete;
  DataFileRewrite& operator=(const DataFileRewrite&) = delete;
  ~DataFileRewrite();

  HostErrorClass create(const WriteTarget& target, const HeldFile* held);
  HostErrorClass write(Bytes bytes);
  HostErrorClass seekToEnd();
  HostErrorClass commit();
  void discard();

  State state() const { return state_; }

 private:
  HostErrorClass startReplacement();
  HostErrorClass rewriteInPlace(HostErrorClass refusal);
  HostErrorClass switchToInPlace(HostErrorClass refusal);
  bool maySwitch(bool refused) const;
  HostErrorClass commitSwitching(HostErrorClass failure);
  HostErrorClass committedOr(HostErrorClass error);
  HostErrorClass settle(HostErrorClass error);
  HostErrorClass firstError() const;
  void reserveKeptBytes();

  State state_ = State::None;
  HostErrorClass firstError_ = HostErrorClass::None;
  WriteTarget target_;
  const HeldFile* held_ = nullptr;
  std::unique_ptr<ReplacementFile> replacement_;
  std::unique_ptr<InPlaceRewrite> inPlace_;
  std::vector<Byte> bytesOut_;  // every byte written, while a replacement that may hand over
};

}  // namespace qzx::host
