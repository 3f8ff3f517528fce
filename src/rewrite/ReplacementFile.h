#pragma once
// The new contents of a file, written beside it and put in its place in one atomic step, so
// that the old file is either left byte for byte as it was or wholly replaced.
//
//        create           commit: sync, close        rename
//   none ------> open ----------------------> closed ------> committed
//                 |                              |
//                 +--- discard, or any failure --+-------------> removed
//
// - create first removes what killed runs left behind in the target's directory
//   (LeftoverFiles.h), then makes the new file there, unnamed where the file system allows
//   (O_TMPFILE), locks it and marks it as the program's own; elsewhere it is made exclusively
//   under a name of our own (ReplacementName.h), for example "QZ00A3F1.N00". The lock lasts
//   until the file stands in the target's place, the mark until just after: together they
//   prove the file is this program's and whether its maker is alive. An existing target's
//   owner and group, its permission bits, its ACL entries and its extended attributes are
//   given to the new file at once; where one of them cannot be given, the replacement would
//   not keep the file's identity, which identityKept() tells (the caller then rewrites in
//   place).
// - write hands bytes to the new file as they come.
// - commit flushes the new file to the disk, gives an unnamed one its name (so a killed run
//   leaves a name only from here to the rename), closes it (both checked, neither skipped for
//   the other's failure), checks that the target is still the file found (the version a run
//   read), renames it over the target, removes the mark and flushes the directory, so that
//   the new directory entry survives a crash.
// - Every failure before the rename closes and removes the new file and keeps the first error;
//   later calls give that error again. Removing twice is harmless; so is destroying an open
//   replacement, which removes it.
#include <string>

#include "failure/SharedTypes.h"
#include "host/HostError.h"
#include "rewrite/HostFile.h"

namespace qzx::host {

class ReplacementFile {
 public:
  enum class State { None, Open, Closed, Committed, Removed };

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { discard(); }

  // old: the target as this run holds it, where it exists.
  HostErrorClass create(const WriteTarget& target, const HeldFile* old = nullptr);
  // Every byte written, or the failure. A short count is a full disk.
  HostErrorClass write(Bytes bytes);
  // Asks for the position at the end of the new file; changes nothing in it.
  HostErrorClass seekToEnd();
  // The rename is the point of no return: a failure after it (flushing the directory) is
  // reported while the new contents stand in the target's place.
  HostErrorClass commit();
  void discard();

  State state() const { return state_; }
  // Empty while the new file has no name: an unnamed one gets it at the commit.
  const std::string& newPath() const { return newPath_; }
  // After a successful create: whether the new file has everything of the old one that a
  // file's identity holds (owner, group, mode, ACL entries, extended attributes).
  bool identityKept() const { return identityKept_; }
  // After a failed commit: whether the rename itself was refused for reasons of the place
  // (a directory or name that takes no new file, a mount point, no room), where writing the
  // file in place may still succeed.
  bool renameRefused() const { return renameRefused_; }

 private:
  HostErrorClass fail(HostErrorClass error);
  HostErrorClass createExclusively(const WriteTarget& target);
  HostErrorClass createNamed(std::uint32_t mode);
  bool canBeNamedLater() const;
  HostErrorClass nameUnnamed();
  std::string describedNewFile() const;
  std::string nextName() const;
  void markAsOwn();
  HostErrorClass copyAttributes(const WriteTarget& target, const HeldFile* old);
  HostErrorClass copyOwner(const WriteTarget& target);
  HostErrorClass checkTargetUnchanged() const;
  void closeLock();

  State state_ = State::None;
  int fd_ = -1;
  int lockFd_ = -1;  // the same open file description: its lock lasts past the close
  HostErrorClass firstError_ = HostErrorClass::None;
  std::string newPath_;
  std::string targetPath_;
  std::string directory_;
  bool targetExisted_ = false;
  FileFacts targetFacts_;
  bool named_ = false;  // an unnamed file gets its name at the commit
  bool identityKept_ = true;
  bool renameRefused_ = false;
};

}  // namespace qzx::host
