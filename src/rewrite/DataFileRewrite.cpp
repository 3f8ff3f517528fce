#include "rewrite/DataFileRewrite.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <new>
#include <optional>

#include "rewrite/InPlaceRewrite.h"
#include "rewrite/ReplacementFile.h"
#include "rewrite/RollbackFormat.h"

namespace qzx::host {
namespace {

// A file that no new file can keep is refused with this where no rollback copy can be made.
constexpr HostErrorClass kIdentityNotKept = HostErrorClass::AccessDenied;

// What a replacement's making or writing met that writing in place may still get past: a
// directory that takes no new file, no room for a second copy, a read-only place for it.
bool placeRefused(HostErrorClass failure) {
  return failure == HostErrorClass::AccessDenied || failure == HostErrorClass::NoDirectoryEntry ||
         failure == HostErrorClass::DiskFull || failure == HostErrorClass::WriteProtected;
}

struct OldContents {
  HostErrorClass error = HostErrorClass::None;
  std::optional<std::vector<Byte>> bytes;  // nothing: more than any copy holds
};

// The old contents whole, as the in-place rewrite needs them to put them back.
OldContents oldContentsOf(const HeldFile& held) {
  std::vector<Byte> old;
  std::array<Byte, 512> block{};
  for (;;) {
    const Transfer got = held.readAt(block, old.size());
    if (got.error != HostErrorClass::None) return {got.error, {}};
    if (got.count == 0) return {HostErrorClass::None, std::move(old)};
    if (got.count > kLargestDataFile - old.size()) return {};
    old.insert(old.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.count));
  }
}

}  // namespace

DataFileRewrite::DataFileRewrite() = default;
DataFileRewrite::~DataFileRewrite() { discard(); }

// The rename keeps the file what it is only for a file of one link whose owner, group,
// rights and attributes all came across; everywhere else the file is written in place.
HostErrorClass DataFileRewrite::create(const WriteTarget& target, const HeldFile* held) {
  assert(state_ == State::None && "a rewrite is created once");
  target_ = target;
  held_ = held;
  state_ = State::Open;
  if (held_ != nullptr && held_->facts().links > 1) return settle(rewriteInPlace(kIdentityNotKept));
  return settle(startReplacement());
}

HostErrorClass DataFileRewrite::startReplacement() {
  replacement_ = std::make_unique<ReplacementFile>();
  const HostErrorClass failure = replacement_->create(target_, held_);
  if (maySwitch(placeRefused(failure))) return rewriteInPlace(failure);
  if (failure != HostErrorClass::None || held_ == nullptr) return failure;
  if (!replacement_->identityKept()) return rewriteInPlace(kIdentityNotKept);
  reserveKeptBytes();
  return HostErrorClass::None;
}

// The in-place path: the replacement (if any) goes first, so that its room is free again.
// It is taken only behind a rollback copy, so that a crash in the middle is healed by the
// next run; where no place takes a copy, the refusal that led here is the answer, and the
// file keeps its old contents.
HostErrorClass DataFileRewrite::rewriteInPlace(HostErrorClass refusal) {
  replacement_.reset();
  if (const HostErrorClass changed = checkStillHeld(target_.path, held_->facts());
      changed != HostErrorClass::None) {
    return changed;
  }
  const OldContents old = oldContentsOf(*held_);
  if (old.error != HostErrorClass::None) return old.error;
  if (!old.bytes) return refusal;
  inPlace_ = std::make_unique<InPlaceRewrite>();
  const HostErrorClass failure = inPlace_->create(target_, held_->facts(), *old.bytes);
  if (failure != HostErrorClass::None) return failure;
  if (inPlace_->rollbackCopyPath().empty()) {
    inPlace_.reset();
    return refusal;
  }
  return HostErrorClass::None;
}

// A replacement that met a refusal of its place hands what it was given to the in-place path.
HostErrorClass DataFileRewrite::switchToInPlace(HostErrorClass refusal) {
  if (const HostErrorClass failure = rewriteInPlace(refusal); failure != HostErrorClass::None) {
    return failure;
  }
  const std::vector<Byte> written = std::move(bytesOut_);
  bytesOut_.clear();
  return inPlace_->write(written);
}

bool DataFileRewrite::maySwitch(bool refused) const {
  return replacement_ != nullptr && held_ != nullptr && refused;
}

// The bytes a replacement is handed are kept as well, and the new contents are mostly about
// as long as the old: room for as many is asked for at once, so that keeping them is one
// allocation instead of a copy and fresh pages at every small doubling. Only asked for: where
// the memory is not there, they are kept as they come. At most a megabyte: past it the
// doublings cost next to nothing (measured on the write benchmark), and an old file far longer
// than what goes back (megabytes of the NUL bytes that reading drops) must not make the run
// hold memory in step with its size.
void DataFileRewrite::reserveKeptBytes() {
  constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 20;
  constexpr std::uint64_t kBlock = 512;
  const std::uint64_t expected = std::min(held_->facts().size, kMostReserved) + kBlock;
  try {
    bytesOut_.reserve(static_cast<std::size_t>(expected));
  } catch (const std::bad_alloc&) {
    // Nothing reserved: the bytes are kept as they come.
  }
}

HostErrorClass DataFileRewrite::write(Bytes bytes) {
  if (state_ != State::Open) return firstError();
  if (inPlace_) return settle(inPlace_->write(bytes));
  HostErrorClass failure = replacement_->write(bytes);
  if (maySwitch(failure == HostErrorClass::DiskFull)) {
    failure = switchToInPlace(failure);
    if (failure == HostErrorClass::None) failure = inPlace_->write(bytes);
  } else if (failure == HostErrorClass::None && held_ != nullptr) {
    bytesOut_.insert(bytesOut_.end(), bytes.begin(), bytes.end());
  }
  return settle(failure);
}

HostErrorClass DataFileRewrite::seekToEnd() {
  if (state_ != State::Open) return firstError();
  return settle(inPlace_ ? inPlace_->seekToEnd() : replacement_->seekToEnd());
}

HostErrorClass DataFileRewrite::commit() {
  if (state_ != State::Open) return firstError();
  if (inPlace_) return committedOr(inPlace_->commit());
  const HostErrorClass failure = replacement_->commit();
  if (replacement_->state() == ReplacementFile::State::Committed) {
    state_ = State::Committed;
    return failure;
  }
  return settle(commitSwitching(failure));
}

// Where the replacement's flush found no room or its rename was refused by the place, the
// same contents written in place; else the replacement's failure.
HostErrorClass DataFileRewrite::commitSwitching(HostErrorClass failure) {
  if (!maySwitch(failure == HostErrorClass::DiskFull || replacement_->renameRefused())) {
    return failure;
  }
  if (const HostErrorClass switched = switchToInPlace(failure); switched != HostErrorClass::None) {
    return switched;
  }
  if (inPlace_->seekToEnd() != HostErrorClass::None) return failure;
  return committedOr(inPlace_->commit());
}

// The in-place commit's answer: a failure after its point of no return leaves it committed.
HostErrorClass DataFileRewrite::committedOr(HostErrorClass error) {
  if (inPlace_->state() == InPlaceRewrite::State::Committed) {
    state_ = State::Committed;
    return error;
  }
  return settle(error);
}

HostErrorClass DataFileRewrite::settle(HostErrorClass error) {
  if (error == HostErrorClass::None || state_ != State::Open) return error;
  firstError_ = error;
  discard();
  return error;
}

HostErrorClass DataFileRewrite::firstError() const { return firstError_; }

void DataFileRewrite::discard() {
  if (state_ == State::Open) state_ = State::Removed;
  if (state_ == State::Committed) return;
  replacement_.reset();
  inPlace_.reset();
  bytesOut_.clear();
}

}  // namespace qzx::host
