#include "rewrite/RollbackJournal.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "host/DirectoryFlush.h"
#include "host/FileCalls.h"
#include "host/StateDirectory.h"
#include "rewrite/RollbackFormat.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kOwnerOnly = 0600;  // the contents are nobody else's to read
constexpr OpenFlags kQuietOpen = OpenFlags::NonBlocking | OpenFlags::NoControllingTerminal;

// Files are read and written in the blocks of 512 bytes that data files always move in.
constexpr std::size_t kBlock = 512;

bool wholePathFits(const CopyPlaces& places) {
  return !places.wholePath.empty() && places.wholePath.size() <= kLongestCopyPath;
}

}  // namespace

// Beside the file first; the state directory only for a file whose whole path is known.
std::vector<CopyPlace> copyPlacesFor(const CopyPlaces& places) {
  std::vector<CopyPlace> found{
      {true, places.directory, [fileName = places.fileName](unsigned sequence) {
         return besideCopyName(fileName, sequence);
       }}};
  if (!wholePathFits(places)) return found;
  if (const auto state = stateDirectoryPath()) {
    found.push_back({false, *state, [wholePath = places.wholePath](unsigned sequence) {
                       return stateCopyName(wholePath, sequence);
                     }});
  }
  return found;
}

CopyPlaces copyPlacesAt(const std::string& directory, const std::string& fileName) {
  CopyPlaces places{directory, fileName, ""};
  std::string full;
  if (call::fullPath(directory, full).ok()) places.wholePath = full + "/" + fileName;
  return places;
}

namespace {

// ---- Saving ----

struct OpenCopy {
  HostErrorClass error = HostErrorClass::None;
  bool named = false;
  RollbackCopy copy;
  bool linkingRefused = false;  // an unnamed copy that could not be given its name
};

// A named copy, made exclusively under the first free name of this file's own: a name taken
// by anyone's file is passed over, and that file left alone.
OpenCopy createNamed(const CopyPlace& place) {
  int lastError = 0;
  for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
    const std::string path = place.directory + "/" + place.name(sequence);
    const CallResult opened =
        call::open(path,
                   OpenFlags::ReadWrite | OpenFlags::Create | OpenFlags::Exclusive |
                       OpenFlags::NoFollow | kQuietOpen,
                   kOwnerOnly);
    if (opened.ok()) {
      OpenCopy open{HostErrorClass::None, true, {}, false};
      open.copy = {path, place.directory, {}, static_cast<int>(opened.value), {}};
      return open;
    }
    lastError = opened.error;
    if (!nameTaken(lastError)) break;
  }
  return {hostErrorClass(HostOp::Create, lastError), false, {}, false};
}

OpenCopy createCopy(const CopyPlace& place) {
  const CallResult unnamed =
      call::open(place.directory, OpenFlags::UnnamedInDirectory | OpenFlags::ReadWrite, kOwnerOnly);
  if (unnamed.ok()) {
    OpenCopy open;
    open.copy = {"", place.directory, {}, static_cast<int>(unnamed.value), {}};
    return open;
  }
  // A file system without unnamed files: a name at once. A kill before its start is whole
  // leaves a file under it that proves itself no copy, or an unfinished one.
  return createNamed(place);
}

HostErrorClass nameUnnamedCopy(OpenCopy& open, const CopyPlace& place) {
  int lastError = 0;
  for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
    const std::string path = place.directory + "/" + place.name(sequence);
    const CallResult linked = call::linkat(open.copy.fd, path);
    if (linked.ok()) {
      open.copy.path = path;
      open.named = true;
      return HostErrorClass::None;
    }
    lastError = linked.error;
    if (!nameTaken(lastError)) break;
  }
  open.linkingRefused = linkingRefused(lastError);
  return hostErrorClass(HostOp::Create, lastError);
}

// Every step in order, each needed before the next: the bytes, the bytes on the disk, the
// name, the name on the disk. The copy's identity is taken first, so that once it has a name,
// a failure can prove which file under that name is the copy.
HostErrorClass fillCopy(OpenCopy& open, const CopyPlace& place, Bytes start) {
  FileFacts facts;
  const CallResult looked = call::fstat(open.copy.fd, facts);
  HostErrorClass error = hostErrorClass(HostOp::Open, looked.error);
  if (error == HostErrorClass::None) {
    open.copy.identity = identityOf(facts);
    error = writeAt(open.copy.fd, start, 0);
  }
  if (error == HostErrorClass::None) {
    error = hostErrorClass(HostOp::Sync, call::fsync(open.copy.fd).error);
  }
  if (error == HostErrorClass::None && !open.named) error = nameUnnamedCopy(open, place);
  if (error == HostErrorClass::None) error = flushDirectory(open.copy.directory);
  return error;
}

void abandon(OpenCopy& open) {
  if (open.named && open.copy.identity != FileIdentity{}) {
    removeRollbackCopy(open.copy);
  } else if (open.copy.fd >= 0) {
    call::close(open.copy.fd);
    open.copy.fd = -1;
  }
}

SavedCopy saveIn(const CopyPlace& place, Bytes start) {
  OpenCopy open = createCopy(place);
  if (open.error != HostErrorClass::None) return {open.error, {}};
  HostErrorClass error = fillCopy(open, place, start);
  if (open.linkingRefused) {
    // No /proc to link through (a bare chroot): the unnamed copy is gone with its
    // descriptor, and a named one, written the same way, takes its place.
    abandon(open);
    open = createNamed(place);
    if (open.error != HostErrorClass::None) return {open.error, {}};
    error = fillCopy(open, place, start);
  }
  if (error == HostErrorClass::None) return {HostErrorClass::None, std::move(open.copy)};
  abandon(open);
  return {error, {}};
}

// A place that cannot take the copy, as opposed to a device that fails.
bool refusedPlace(HostErrorClass error) {
  switch (error) {
    case HostErrorClass::FileNotFound:
    case HostErrorClass::PathNotFound:
    case HostErrorClass::AccessDenied:
    case HostErrorClass::NoDirectoryEntry:
    case HostErrorClass::DiskFull:
    case HostErrorClass::WriteProtected: return true;
    default: return false;
  }
}

}  // namespace

CopyPlaces copyPlacesOf(const WriteTarget& target) {
  return copyPlacesAt(target.directory, target.fileName);
}

SavedCopy saveRollbackCopy(const CopyPlaces& places, const FileFacts& dataFile, Bytes oldContents) {
  if (oldContents.size() > kLargestDataFile) return {};  // no copy of ours holds that much
  const CopyHeader header{dataFile.device, dataFile.inode,
                          wholePathFits(places) ? places.wholePath : places.fileName};
  const std::vector<Byte> start = rollbackCopyStart(header, oldContents);
  const std::vector<CopyPlace> where = copyPlacesFor(places);
  SavedCopy beside = saveIn(where.front(), start);
  if (beside.error == HostErrorClass::None) {
    beside.copy.start = start;
    return beside;
  }
  SavedCopy inState{where.size() > 1 ? makeStateDirectory() : HostErrorClass::PathNotFound, {}};
  if (inState.error == HostErrorClass::None) {
    inState = saveIn(where.back(), start);
    if (inState.error == HostErrorClass::None) {
      inState.copy.start = start;
      return inState;
    }
  }
  if (refusedPlace(beside.error) && refusedPlace(inState.error)) return {};
  return {refusedPlace(beside.error) ? inState.error : beside.error, {}};
}

HostErrorClass completeRollbackCopy(RollbackCopy& copy, Bytes newContents) {
  const std::vector<Byte> end = rollbackCopyEnd(copy.start, newContents);
  if (const HostErrorClass error = writeAt(copy.fd, end, copy.start.size());
      error != HostErrorClass::None) {
    return error;
  }
  if (const CallResult synced = call::fsync(copy.fd); !synced.ok()) {
    return hostErrorClass(HostOp::Sync, synced.error);
  }
  std::vector<Byte> whole = copy.start;
  whole.insert(whole.end(), end.begin(), end.end());
  return readBackEquals(copy.fd, whole);
}

RemovedCopy removeRollbackCopy(RollbackCopy& copy) {
  if (copy.fd >= 0) call::close(copy.fd);
  copy.fd = -1;
  FileFacts facts;
  const CallResult looked = call::lstat(copy.path, facts);
  if (!looked.ok()) return {false, hostErrorClass(HostOp::Open, looked.error)};
  // Someone else's file under the name now: it stays, and so does the question.
  if (facts.kind != FileKind::Regular || identityOf(facts) != copy.identity) {
    return {false, HostErrorClass::SharingViolation};
  }
  if (const CallResult unlinked = call::unlink(copy.path); !unlinked.ok()) {
    return {false, hostErrorClass(HostOp::Rename, unlinked.error)};
  }
  return {true, flushDirectory(copy.directory)};
}

std::optional<std::size_t> readFrom(int fd, std::span<Byte> into, std::uint64_t offset) {
  std::size_t count = 0;
  while (count < into.size()) {
    const std::size_t asked = std::min(kBlock, into.size() - count);
    const CallResult got = call::readAt(fd, into.subspan(count, asked), offset + count);
    if (!got.ok()) return std::nullopt;
    if (got.value == 0) break;
    count += static_cast<std::size_t>(got.value);
  }
  return count;
}

HostErrorClass writeAt(int fd, Bytes bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const CallResult written =
        call::pwrite(fd, bytes.first(std::min(kBlock, bytes.size())), offset);
    if (!written.ok()) return hostErrorClass(HostOp::Write, written.error);
    if (written.value == 0) return HostErrorClass::DiskFull;
    bytes = bytes.subspan(static_cast<std::size_t>(written.value));
    offset += static_cast<std::uint64_t>(written.value);
  }
  return HostErrorClass::None;
}

HostErrorClass readBackEquals(int fd, Bytes expected) {
  std::array<Byte, kBlock> block{};
  std::uint64_t offset = 0;
  for (;;) {
    const std::optional<std::size_t> count = readFrom(fd, block, offset);
    if (!count) return HostErrorClass::OtherIo;
    const Bytes due = expected.subspan(std::min<std::size_t>(offset, expected.size()));
    const std::size_t compared = std::min(*count, due.size());
    if (*count > due.size() ||
        !std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(compared),
                    due.begin())) {
      return HostErrorClass::OtherIo;
    }
    offset += *count;
    if (*count < block.size()) break;
  }
  return offset == expected.size() ? HostErrorClass::None : HostErrorClass::OtherIo;
}

HostErrorClass putBackOldContents(int fd, Bytes oldContents, std::uint64_t overwritten) {
  const auto rewritten =
      static_cast<std::size_t>(std::min<std::uint64_t>(overwritten, oldContents.size()));
  if (const HostErrorClass error = writeAt(fd, oldContents.first(rewritten), 0);
      error != HostErrorClass::None) {
    return error;
  }
  if (const CallResult cut = call::ftruncate(fd, oldContents.size()); !cut.ok()) {
    return hostErrorClass(HostOp::Write, cut.error);
  }
  if (const CallResult synced = call::fsync(fd); !synced.ok()) {
    return hostErrorClass(HostOp::Sync, synced.error);
  }
  return readBackEquals(fd, oldContents);
}

}  // namespace qzx::host
