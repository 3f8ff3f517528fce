#include "rewrite/InPlaceRewrite.h"

#include <algorithm>
#include <cassert>

#include "host/FileCalls.h"

namespace qzx::host {

HostErrorClass InPlaceRewrite::create(const WriteTarget& target, const FileFacts& asRead,
                                      Bytes oldContents) {
  assert(state_ == State::None && "a rewrite is created once");
  oldContents_.assign(oldContents.begin(), oldContents.end());
  state_ = State::Removed;  // until everything below has held
  if (const HostErrorClass error = openTheFileRead(target, asRead); error != HostErrorClass::None) {
    firstError_ = error;
    return error;
  }
  const SavedCopy saved = saveRollbackCopy(target, identityOf(asRead), oldContents_);
  if (saved.error != HostErrorClass::None) {
    closeFile();
    firstError_ = saved.error;
    return saved.error;
  }
  copy_ = saved.copy;
  state_ = State::Open;
  return HostErrorClass::None;
}

// The descriptor, once checked, holds the file itself: a name changed after this point no
// longer matters.
HostErrorClass InPlaceRewrite::openTheFileRead(const WriteTarget& target, const FileFacts& asRead) {
  const CallResult opened = call::open(target.path, OpenFlags::WriteOnly | OpenFlags::NonBlocking |
                                                        OpenFlags::NoControllingTerminal);
  if (!opened.ok()) return hostErrorClass(HostOp::Open, opened.error);
  fd_ = static_cast<int>(opened.value);
  FileFacts facts;
  HostErrorClass error = HostErrorClass::None;
  if (const CallResult looked = call::fstat(fd_, facts); !looked.ok()) {
    error = hostErrorClass(HostOp::Open, looked.error);
  } else if (facts.kind != FileKind::Regular || !sameVersion(facts, asRead) ||
             facts.size != oldContents_.size()) {
    error = HostErrorClass::SharingViolation;  // another file, or changed since it was read
  }
  if (error != HostErrorClass::None) closeFile();
  return error;
}

HostErrorClass InPlaceRewrite::write(Bytes bytes) {
  if (state_ != State::Open) return firstError_;
  changed_ = true;
  overwritten_ = std::max(overwritten_, written_ + bytes.size());
  const CallResult written = call::pwrite(fd_, bytes, written_);
  if (!written.ok()) return fail(hostErrorClass(HostOp::Write, written.error));
  written_ += static_cast<std::uint64_t>(written.value);
  if (static_cast<std::size_t>(written.value) < bytes.size()) return fail(HostErrorClass::DiskFull);
  return HostErrorClass::None;
}

HostErrorClass InPlaceRewrite::seekToEnd() {
  if (state_ != State::Open) return firstError_;
  const CallResult sought = call::seekToEnd(fd_);
  if (!sought.ok()) return fail(hostErrorClass(HostOp::Seek, sought.error));
  return HostErrorClass::None;
}

HostErrorClass InPlaceRewrite::commit() {
  if (state_ != State::Open) return firstError_;
  changed_ = true;
  overwritten_ = std::max<std::uint64_t>(overwritten_, oldContents_.size());  // the cut tail too
  if (const CallResult cut = call::ftruncate(fd_, written_); !cut.ok()) {
    return fail(hostErrorClass(HostOp::Write, cut.error));
  }
  if (const CallResult synced = call::fsync(fd_); !synced.ok()) {
    return fail(hostErrorClass(HostOp::Sync, synced.error));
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

void InPlaceRewrite::discard() {
  if (state_ != State::Open && state_ != State::Closed) return;
  const bool putBack =
      !changed_ || putBackOldContents(fd_, oldContents_, overwritten_) == HostErrorClass::None;
  // Without the old contents back in the file, the copy is what the next run heals it with.
  if (putBack && !copy_.path.empty()) removeRollbackCopy(copy_);
  closeFile();
  state_ = State::Removed;
}

void InPlaceRewrite::closeFile() {
  if (fd_ < 0) return;
  call::close(fd_);
  fd_ = -1;
}

}  // namespace qzx::host
