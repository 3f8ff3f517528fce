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

}  // namespace

HostErrorClass ReplacementFile::create(const WriteTarget& target) {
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
  if (const HostErrorClass error = copyAttributes(target); error != HostErrorClass::None) {
    return fail(error);
  }
  return HostErrorClass::None;
}

HostErrorClass ReplacementFile::createExclusively(const WriteTarget& target) {
  const std::uint32_t mode =
      target.exists ? (target.facts.permissions & kPermissionBits) : kNewFilePermissions;
  int lastError = EEXIST;
  for (unsigned tries = 0; tries < kReplacementSequences && lastError == EEXIST; ++tries) {
    newPath_ = directory_ + "/" +
               replacementName(static_cast<std::uint32_t>(::getpid()), nextSequence++);
    const CallResult opened =
        call::open(newPath_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
    if (opened.ok()) {
      fd_ = static_cast<int>(opened.value);
      return HostErrorClass::None;
    }
    lastError = opened.error;
  }
  return hostErrorClass(HostOp::Create, lastError);
}

// The owner first: changing it clears the set-user-id and set-group-id bits.
HostErrorClass ReplacementFile::copyAttributes(const WriteTarget& target) {
  if (!target.exists) return HostErrorClass::None;
  const CallResult owned = call::fchown(fd_, target.facts.owner, target.facts.group);
  if (const HostErrorClass error = hostErrorClass(HostOp::Attributes, owned.error);
      error != HostErrorClass::None && !notOffered(error)) {
    return error;
  }
  const CallResult moded = call::fchmod(fd_, target.facts.permissions);
  if (const HostErrorClass error = hostErrorClass(HostOp::Attributes, moded.error);
      error != HostErrorClass::None && !notOffered(error)) {
    return error;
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
  if (!renamed.ok()) return fail(hostErrorClass(HostOp::Rename, renamed.error));
  state_ = State::Committed;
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
}

}  // namespace qzx::host
