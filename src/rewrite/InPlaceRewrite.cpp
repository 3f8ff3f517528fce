#include "rewrite/InPlaceRewrite.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <vector>

#include "host/FileCalls.h"
#include "rewrite/RecoveryRules.h"
#include "rewrite/RollbackFormat.h"

namespace qzx::host {

HostErrorClass InPlaceRewrite::create(const WriteTarget& target, const FileFacts& asRead,
                                      Bytes oldContents) {
  assert(state_ == State::None && "a rewrite is created once");
  oldContents_.assign(oldContents.begin(), oldContents.end());
  path_ = target.path;
  asRead_ = asRead;
  state_ = State::Removed;  // until everything below has held
  if (const HostErrorClass error = openTheFileRead(target); error != HostErrorClass::None) {
    firstError_ = error;
    return error;
  }
  SavedCopy saved = saveRollbackCopy(copyPlacesOf(target), asRead, oldContents_);
  if (saved.error != HostErrorClass::None) {
    closeFile();
    firstError_ = saved.error;
    return saved.error;
  }
  copy_ = std::move(saved.copy);
  state_ = State::Open;
  return HostErrorClass::None;
}

// Read as well as written: what is written is read back.
HostErrorClass InPlaceRewrite::openTheFileRead(const WriteTarget& target) {
  const CallResult opened = call::open(target.path, OpenFlags::ReadWrite | OpenFlags::NonBlocking |
                                                        OpenFlags::NoControllingTerminal);
  if (!opened.ok()) return hostErrorClass(HostOp::Open, opened.error);
  fd_ = static_cast<int>(opened.value);
  FileFacts facts;
  HostErrorClass error = HostErrorClass::None;
  if (const CallResult looked = call::fstat(fd_, facts); !looked.ok()) {
    error = hostErrorClass(HostOp::Open, looked.error);
  } else if (facts.kind != FileKind::Regular || !sameVersion(facts, asRead_) ||
             facts.size != oldContents_.size()) {
    error = HostErrorClass::SharingViolation;  // another file, or changed since it was read
  }
  if (error != HostErrorClass::None) closeFile();
  return error;
}

HostErrorClass InPlaceRewrite::write(Bytes bytes) {
  if (state_ != State::Open) return firstError_;
  if (bytes.size() > kLargestDataFile - newContents_.size()) {
    return fail(HostErrorClass::DiskFull);  // no copy has room for more
  }
  newContents_.insert(newContents_.end(), bytes.begin(), bytes.end());
  return HostErrorClass::None;
}

HostErrorClass InPlaceRewrite::seekToEnd() {
  if (state_ != State::Open) return firstError_;
  const CallResult sought = call::seekToEnd(fd_);
  if (!sought.ok()) return fail(hostErrorClass(HostOp::Seek, sought.error));
  return HostErrorClass::None;
}

// The name must still lead to the file this rewrite holds, and the file must be as expected:
// an edit made while the run played its tones, or a file put in its place, is never written
// over.
HostErrorClass InPlaceRewrite::checkUnchanged(const FileFacts& expected) const {
  FileFacts named;
  FileFacts held;
  const CallResult looked = call::stat(path_, named);
  if (looked.error == ENOENT) return HostErrorClass::SharingViolation;
  if (!looked.ok()) return hostErrorClass(HostOp::Open, looked.error);
  if (const CallResult checked = call::fstat(fd_, held); !checked.ok()) {
    return hostErrorClass(HostOp::Open, checked.error);
  }
  return sameVersion(named, expected) && sameVersion(held, expected)
             ? HostErrorClass::None
             : HostErrorClass::SharingViolation;
}

// 1. The copy whole on the disk, old and new contents: from here on a crash is healed.
// 2. The last look before the first byte is overwritten.
// 3. The new contents over the old, and the file's facts as this write left them.
// 4. The look before the cut, against those facts.
// 5. The cut, the flush, and the file read back.
HostErrorClass InPlaceRewrite::writeInPlace() {
  if (!copy_.path.empty()) {
    if (const HostErrorClass error = completeRollbackCopy(copy_, newContents_);
        error != HostErrorClass::None) {
      return error;
    }
  }
  if (const HostErrorClass error = checkUnchanged(asRead_); error != HostErrorClass::None) {
    return error;
  }
  changed_ = true;
  overwritten_ = newContents_.size();
  if (const HostErrorClass error = writeAt(fd_, newContents_, 0); error != HostErrorClass::None) {
    return error;
  }
  FileFacts afterWrite;
  if (const CallResult looked = call::fstat(fd_, afterWrite); !looked.ok()) {
    return hostErrorClass(HostOp::Open, looked.error);
  }
  if (const HostErrorClass error = checkUnchanged(afterWrite); error != HostErrorClass::None) {
    return error;
  }
  overwritten_ = std::max<std::uint64_t>(overwritten_, oldContents_.size());  // the cut tail too
  if (const CallResult cut = call::ftruncate(fd_, newContents_.size()); !cut.ok()) {
    return hostErrorClass(HostOp::Write, cut.error);
  }
  if (const CallResult synced = call::fsync(fd_); !synced.ok()) {
    return hostErrorClass(HostOp::Sync, synced.error);
  }
  return readBackEquals(fd_, newContents_);
}

HostErrorClass InPlaceRewrite::commit() {
  if (state_ != State::Open) return firstError_;
  if (const HostErrorClass error = writeInPlace(); error != HostErrorClass::None) {
    return fail(error);
  }
  state_ = State::Closed;
  HostErrorClass error = HostErrorClass::None;
  if (!copy_.path.empty()) {
    const RemovedCopy removed = removeRollbackCopy(copy_);
    if (!removed.removed) return fail(removed.error);
    error = removed.error;
  }
  state_ = State::Committed;
  const CallResult closed = call::close(fd_);
  fd_ = -1;
  if (error == HostErrorClass::None) error = hostErrorClass(HostOp::Close, closed.error);
  return error;
}

HostErrorClass InPlaceRewrite::fail(HostErrorClass error) {
  if (firstError_ == HostErrorClass::None) firstError_ = error;
  discard();
  return firstError_;
}

// Only what this rewrite may have left in the file is its to undo: at each place the old byte
// or the new one. A file that holds anything else was changed by someone else meanwhile (the
// change a check found), and keeps what they gave it; the copy then stands behind nothing.
// True when the copy's work is done; false when the old contents should have gone back and
// did not, or the file could not be read to tell.
bool InPlaceRewrite::undoOwnWrites() {
  if (!changed_) return true;
  const std::size_t longer = std::max(oldContents_.size(), newContents_.size());
  std::vector<Byte> file(longer + 1);  // a byte more: a longer file is no state of this rewrite
  const std::optional<std::size_t> count = readFrom(fd_, file, 0);
  if (!count) return false;
  file.resize(*count);
  switch (fileAfterCrash(file, oldContents_, newContents_)) {
    case FileAfterCrash::Old:
    case FileAfterCrash::Changed: return true;
    case FileAfterCrash::New:
    case FileAfterCrash::Interrupted: break;
  }
  return putBackOldContents(fd_, oldContents_, overwritten_) == HostErrorClass::None;
}

void InPlaceRewrite::discard() {
  if (state_ != State::Open && state_ != State::Closed) return;
  const bool putBack = undoOwnWrites();
  // Without the old contents back in the file, the copy is what the next run heals it with.
  if (putBack && !copy_.path.empty()) {
    removeRollbackCopy(copy_);
  } else if (copy_.fd >= 0) {
    call::close(copy_.fd);
    copy_.fd = -1;
  }
  closeFile();
  state_ = State::Removed;
}

void InPlaceRewrite::closeFile() {
  if (fd_ < 0) return;
  call::close(fd_);
  fd_ = -1;
}

}  // namespace qzx::host
