#include "rewrite/ReplacementFile.h"

#include <cassert>

#include "host/DirectoryFlush.h"
#include "host/ErrorNumbers.h"
#include "rewrite/LeftoverFiles.h"
#include "rewrite/ReplacementName.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kNewFilePermissions = 0666;  // less the process's umask
constexpr std::uint32_t kPermissionBits = 0777;

// Main routine only. Moves on with every new file, so that one run never meets its own.
unsigned nextSequence = 0;

// What a file system may refuse for want of the feature: owners and modes on FAT (the new
// file then has what that file system gives every file, as the old one had), flushing a
// directory on some network file systems.
bool notOffered(HostErrorClass error) {
  return error == HostErrorClass::AccessDenied || error == HostErrorClass::Other;
}

// A sticky directory's file of another user, a bind-mounted file, another file system, a
// directory without room or rights: the name cannot take a new file, though the file itself
// may take new bytes.
bool refusedByThePlace(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case EXDEV:
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
    case EROFS: return true;
    default: return false;
  }
}

// Kernels and file systems that make no unnamed files answer with one of these.
bool unnamedNotOffered(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

HostErrorClass ReplacementFile::create(const WriteTarget& target, const HeldFile* old) {
  assert(state_ == State::None && "a replacement file is created once");
  targetPath_ = target.path;
  directory_ = target.directory;
  targetExisted_ = target.exists;
  targetFacts_ = target.facts;
  removeLeftoverReplacements(directory_);
  if (const HostErrorClass error = createExclusively(target); error != HostErrorClass::None) {
    state_ = State::Removed;
    firstError_ = error;
    return error;
  }
  state_ = State::Open;
  if (const HostErrorClass error = copyAttributes(target, old); error != HostErrorClass::None) {
    return fail(error);
  }
  return HostErrorClass::None;
}

// Unnamed first, where the file system makes such files: it is locked and marked at once and
// written without a name, so that a run killed before its commit leaves nothing behind; it is
// named only just before the rename. A file system without unnamed files, or a system where an
// unnamed file could not be named later (no /proc, as in a bare chroot), gets a named file at
// once, marked a moment later.
HostErrorClass ReplacementFile::createExclusively(const WriteTarget& target) {
  const std::uint32_t mode =
      target.exists ? (target.facts.permissions & kPermissionBits) : kNewFilePermissions;
  const CallResult unnamed = call::open(
      directory_,
      OpenFlags::UnnamedInDirectory | OpenFlags::WriteOnly | OpenFlags::NoControllingTerminal,
      mode);
  if (unnamed.ok()) {
    fd_ = static_cast<int>(unnamed.value);
    if (canBeNamedLater()) {
      markAsOwn();
      return HostErrorClass::None;
    }
    call::close(fd_);
    fd_ = -1;
    return createNamed(mode);
  }
  if (!unnamedNotOffered(unnamed.error)) return hostErrorClass(HostOp::Create, unnamed.error);
  return createNamed(mode);
}

// Naming goes through the descriptor's entry in /proc; where that is missing, finding out at
// the commit would be too late to choose the named file.
bool ReplacementFile::canBeNamedLater() const {
  FileFacts entry;
  return call::lstat(call::descriptorEntry(fd_), entry).ok();
}

HostErrorClass ReplacementFile::createNamed(std::uint32_t mode) {
  int lastError = EEXIST;
  for (unsigned tries = 0; tries < kReplacementSequences && lastError == EEXIST; ++tries) {
    newPath_ = nextName();
    const CallResult opened =
        call::open(newPath_,
                   OpenFlags::WriteOnly | OpenFlags::Create | OpenFlags::Exclusive |
                       OpenFlags::NoFollow | OpenFlags::NoControllingTerminal,
                   mode);
    if (opened.ok()) {
      fd_ = static_cast<int>(opened.value);
      named_ = true;
      markAsOwn();
      return HostErrorClass::None;
    }
    lastError = opened.error;
  }
  return hostErrorClass(HostOp::Create, lastError);
}

std::string ReplacementFile::nextName() const {
  return directory_ + "/" + replacementName(call::processId(), nextSequence++);
}

// The commit's first step for an unnamed file, once its contents are on the disk: from here to
// the rename, a kill leaves a named file, locked and marked, that a later run can prove its
// maker's and remove. A refused link is the place refusing a new entry, as a refused rename.
HostErrorClass ReplacementFile::nameUnnamed() {
  int lastError = EEXIST;
  for (unsigned tries = 0; tries < kReplacementSequences && lastError == EEXIST; ++tries) {
    newPath_ = nextName();
    const CallResult linked = call::linkat(fd_, newPath_);
    if (linked.ok()) {
      named_ = true;
      return HostErrorClass::None;
    }
    lastError = linked.error;
  }
  newPath_.clear();
  renameRefused_ = refusedByThePlace(lastError) || linkingRefused(lastError);
  return hostErrorClass(HostOp::Create, lastError);
}

// The lock (on a second descriptor, so that it outlasts the checked close) and the mark are
// what the tidy-up of a later run asks for before it removes a file of this name. Where the
// file system offers neither, a file left behind is never removed: nothing proves it ours.
void ReplacementFile::markAsOwn() {
  const CallResult duplicated = call::duplicate(fd_);
  if (!duplicated.ok()) return;
  lockFd_ = static_cast<int>(duplicated.value);
  if (!call::lock(lockFd_, LockKind::Exclusive).ok()) return;
  call::setReplacementMark(fd_);
}

// How the libraries copying ACL entries and attributes may name the new file; they work on
// its descriptor.
std::string ReplacementFile::describedNewFile() const {
  return named_ ? newPath_ : call::descriptorEntry(fd_);
}

// The owner first: changing it clears the set-user-id and set-group-id bits. The ACL entries
// set the permission bits too; fchmod then gives back the special bits.
HostErrorClass ReplacementFile::copyAttributes(const WriteTarget& target, const HeldFile* old) {
  if (!target.exists) return HostErrorClass::None;
  if (const HostErrorClass error = copyOwner(target); error != HostErrorClass::None) {
    return error;
  }
  if (old != nullptr &&
      !call::copyPermissions(target.path, old->descriptor(), describedNewFile(), fd_).ok()) {
    identityKept_ = false;
  }
  const CallResult moded = call::fchmod(fd_, target.facts.permissions);
  if (const HostErrorClass error = hostErrorClass(HostOp::Attributes, moded.error);
      error != HostErrorClass::None && !notOffered(error)) {
    return error;
  }
  if (old != nullptr &&
      !call::copyExtendedAttributes(target.path, old->descriptor(), describedNewFile(), fd_).ok()) {
    identityKept_ = false;
  }
  return HostErrorClass::None;
}

// Root gives both; an ordinary user may give only a group it belongs to, and only to a file
// of its own, so it keeps the owner it has. What the new file ends up with is what counts: a
// file system without owners gives every file the same ones, and so nothing is lost.
HostErrorClass ReplacementFile::copyOwner(const WriteTarget& target) {
  constexpr std::uint32_t kUnchanged = static_cast<std::uint32_t>(-1);
  const std::uint32_t owner = call::effectiveUser() == 0 ? target.facts.owner : kUnchanged;
  const CallResult owned = call::fchown(fd_, owner, target.facts.group);
  if (const HostErrorClass error = hostErrorClass(HostOp::Attributes, owned.error);
      error != HostErrorClass::None && !notOffered(error)) {
    return error;
  }
  FileFacts now;
  if (const CallResult looked = call::fstat(fd_, now); !looked.ok()) {
    return hostErrorClass(HostOp::Attributes, looked.error);
  }
  if (now.owner != target.facts.owner || now.group != target.facts.group) {
    identityKept_ = false;
  }
  return HostErrorClass::None;
}

HostErrorClass ReplacementFile::write(Bytes bytes) {
  if (state_ != State::Open) return firstError_;
  const CallResult written = call::write(fd_, bytes);
  if (!written.ok()) return fail(hostErrorClass(HostOp::Write, written.error));
  if (static_cast<std::size_t>(written.value) < bytes.size()) return fail(HostErrorClass::DiskFull);
  return HostErrorClass::None;
}

HostErrorClass ReplacementFile::seekToEnd() {
  if (state_ != State::Open) return firstError_;
  const CallResult sought = call::seekToEnd(fd_);
  if (!sought.ok()) return fail(hostErrorClass(HostOp::Seek, sought.error));
  return HostErrorClass::None;
}

HostErrorClass ReplacementFile::commit() {
  if (state_ != State::Open) return firstError_;
  const CallResult synced = call::fsync(fd_);
  HostErrorClass error = hostErrorClass(HostOp::Sync, synced.error);
  if (error == HostErrorClass::None && !named_) error = nameUnnamed();
  const CallResult closed = call::close(fd_);
  fd_ = -1;
  state_ = State::Closed;
  if (error == HostErrorClass::None) error = hostErrorClass(HostOp::Close, closed.error);
  if (error != HostErrorClass::None) return fail(error);
  if (const HostErrorClass moved = checkTargetUnchanged(); moved != HostErrorClass::None) {
    return fail(moved);
  }
  const CallResult renamed = call::rename(newPath_, targetPath_);
  if (!renamed.ok()) {
    renameRefused_ = refusedByThePlace(renamed.error);
    return fail(hostErrorClass(HostOp::Rename, renamed.error));
  }
  state_ = State::Committed;
  // A kill before this leaves the mark on the data file, where it does no harm: a data
  // file's name is never a replacement's, and the mark is never copied to a new file.
  if (lockFd_ >= 0) call::removeReplacementMark(lockFd_);
  closeLock();
  return flushDirectory(directory_);
}

// The last look before the new contents take the target's place: it must be the very file
// found when the replacement was made (or still be missing), unchanged since.
HostErrorClass ReplacementFile::checkTargetUnchanged() const {
  if (targetExisted_) return checkStillHeld(targetPath_, targetFacts_);
  FileFacts facts;
  const CallResult looked = call::lstat(targetPath_, facts);
  return looked.error == ENOENT ? HostErrorClass::None : HostErrorClass::SharingViolation;
}

HostErrorClass ReplacementFile::fail(HostErrorClass error) {
  if (firstError_ == HostErrorClass::None) firstError_ = error;
  discard();
  return firstError_;
}

void ReplacementFile::closeLock() {
  if (lockFd_ >= 0) call::close(lockFd_);
  lockFd_ = -1;
}

// The name goes before the lock, so that no other run's tidy-up ever finds it unlocked.
void ReplacementFile::discard() {
  if (state_ == State::Open) {
    call::close(fd_);
    fd_ = -1;
    state_ = State::Closed;
  }
  if (state_ == State::Closed) {
    if (named_) call::unlink(newPath_);  // an unnamed file went with its close
    state_ = State::Removed;
  }
  closeLock();
}

}  // namespace qzx::host
