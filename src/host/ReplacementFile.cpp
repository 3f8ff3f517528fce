#include "host/ReplacementFile.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "host/LeftoverFiles.h"
#include "host/ReplacementName.h"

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

// Unnamed first, where the file system makes such files: it is locked and marked before it
// gets a name, so that no run ever leaves a name behind that is not provably its own. A
// file system without unnamed files gets a name at once, marked a moment later.
HostErrorClass ReplacementFile::createExclusively(const WriteTarget& target) {
  const std::uint32_t mode =
      target.exists ? (target.facts.permissions & kPermissionBits) : kNewFilePermissions;
  const CallResult unnamed = call::open(directory_, O_TMPFILE | O_WRONLY | O_NOCTTY, mode);
  if (unnamed.ok()) {
    fd_ = static_cast<int>(unnamed.value);
    markAsOwn();
    return nameUnnamed(mode);
  }
  if (!unnamedNotOffered(unnamed.error)) return hostErrorClass(HostOp::Create, unnamed.error);
  return createNamed(mode);
}

HostErrorClass ReplacementFile::createNamed(std::uint32_t mode) {
  int lastError = EEXIST;
  for (unsigned tries = 0; tries < kReplacementSequences && lastError == EEXIST; ++tries) {
    newPath_ = nextName();
    const CallResult opened =
        call::open(newPath_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
    if (opened.ok()) {
      fd_ = static_cast<int>(opened.value);
      markAsOwn();
      return HostErrorClass::None;
    }
    lastError = opened.error;
  }
  return hostErrorClass(HostOp::Create, lastError);
}

std::string ReplacementFile::nextName() const {
  return directory_ + "/" + replacementName(static_cast<std::uint32_t>(::getpid()), nextSequence++);
}

// A failure leaves nothing: the file never had a name, or the name that was just given
// is taken away again, once it is seen to lead to this very file. Where the unnamed file
// cannot be linked at all (no /proc, as in a bare chroot), it is given up for a named one,
// as on a file system without unnamed files; the named one then meets whatever the place
// itself refuses, and that is what a failure reports.
HostErrorClass ReplacementFile::nameUnnamed(std::uint32_t mode) {
  int lastError = EEXIST;
  for (unsigned tries = 0; tries < kReplacementSequences && lastError == EEXIST; ++tries) {
    newPath_ = nextName();
    const CallResult linked = call::linkat(fd_, newPath_);
    if (linked.ok()) return openByName();
    lastError = linked.error;
  }
  call::close(fd_);
  fd_ = -1;
  closeLock();
  if (linkingRefused(lastError)) return createNamed(mode);
  return hostErrorClass(HostOp::Create, lastError);
}

// The file is written through a descriptor of its name, the same file (the lock stays with
// the unnamed one's description), so that it is known by its name to whoever looks.
HostErrorClass ReplacementFile::openByName() {
  FileFacts made;
  const CallResult looked = call::fstat(fd_, made);
  const CallResult opened = call::open(newPath_, O_WRONLY | O_NOFOLLOW | O_NOCTTY);
  FileFacts named;
  HostErrorClass error = hostErrorClass(HostOp::Create, opened.error);
  if (error == HostErrorClass::None && looked.ok() &&
      (!call::fstat(static_cast<int>(opened.value), named).ok() ||
       identityOf(named) != identityOf(made))) {
    error = HostErrorClass::SharingViolation;  // another file under the name: it stays
  }
  if (error == HostErrorClass::None && !looked.ok()) {
    error = hostErrorClass(HostOp::Create, looked.error);
  }
  call::close(fd_);
  fd_ = opened.ok() ? static_cast<int>(opened.value) : -1;
  if (error == HostErrorClass::None) return HostErrorClass::None;
  if (fd_ >= 0) call::close(fd_);
  fd_ = -1;
  if (looked.ok() && call::lstat(newPath_, named).ok() && identityOf(named) == identityOf(made)) {
    call::unlink(newPath_);
  }
  closeLock();
  return error;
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

// The owner first: changing it clears the set-user-id and set-group-id bits. The ACL entries
// set the permission bits too; fchmod then gives back the special bits.
HostErrorClass ReplacementFile::copyAttributes(const WriteTarget& target, const HeldFile* old) {
  if (!target.exists) return HostErrorClass::None;
  if (const HostErrorClass error = copyOwner(target); error != HostErrorClass::None) {
    return error;
  }
  if (old != nullptr &&
      !call::copyPermissions(target.path, old->descriptor(), newPath_, fd_).ok()) {
    identityKept_ = false;
  }
  const CallResult moded = call::fchmod(fd_, target.facts.permissions);
  if (const HostErrorClass error = hostErrorClass(HostOp::Attributes, moded.error);
      error != HostErrorClass::None && !notOffered(error)) {
    return error;
  }
  if (old != nullptr &&
      !call::copyExtendedAttributes(target.path, old->descriptor(), newPath_, fd_).ok()) {
    identityKept_ = false;
  }
  return HostErrorClass::None;
}

// Root gives both; an ordinary user may give only a group it belongs to, and only to a file
// of its own, so it keeps the owner it has. What the new file ends up with is what counts: a
// file system without owners gives every file the same ones, and so nothing is lost.
HostErrorClass ReplacementFile::copyOwner(const WriteTarget& target) {
  constexpr std::uint32_t kUnchanged = static_cast<std::uint32_t>(-1);
  const std::uint32_t owner = ::geteuid() == 0 ? target.facts.owner : kUnchanged;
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
  const CallResult closed = call::close(fd_);
  fd_ = -1;
  state_ = State::Closed;
  HostErrorClass error = hostErrorClass(HostOp::Sync, synced.error);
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
  return syncDirectory();
}

// The last look before the new contents take the target's place: it must be the very file
// found when the replacement was made (or still be missing), unchanged since.
HostErrorClass ReplacementFile::checkTargetUnchanged() const {
  if (targetExisted_) return checkStillHeld(targetPath_, targetFacts_);
  FileFacts facts;
  const CallResult looked = call::lstat(targetPath_, facts);
  return looked.error == ENOENT ? HostErrorClass::None : HostErrorClass::SharingViolation;
}

// A directory that this process may not open, or a file system that does not flush
// directories, leaves the entry to the file system's own timing.
HostErrorClass ReplacementFile::syncDirectory() {
  const CallResult opened = call::open(directory_, O_RDONLY | O_DIRECTORY);
  if (!opened.ok()) return HostErrorClass::None;
  const int fd = static_cast<int>(opened.value);
  const CallResult synced = call::fsync(fd);
  call::close(fd);
  const HostErrorClass error = hostErrorClass(HostOp::Sync, synced.error);
  return notOffered(error) ? HostErrorClass::None : error;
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
    call::unlink(newPath_);
    state_ = State::Removed;
  }
  closeLock();
}

}  // namespace qzx::host
