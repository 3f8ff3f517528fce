#include "rewrite/RollbackJournal.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "host/FileCalls.h"
#include "host/StateDirectory.h"
#include "rewrite/RecoveryRules.h"
#include "rewrite/RollbackFormat.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kOwnerOnly = 0600;  // the contents are nobody else's to read
constexpr OpenFlags kQuietOpen = OpenFlags::NonBlocking | OpenFlags::NoControllingTerminal;

std::string directoryOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// What a file system may refuse for want of the feature (FAT, some network file systems)
// leaves the entry to the file system's own timing.
HostErrorClass syncDirectory(const std::string& directory) {
  const CallResult opened = call::open(directory, OpenFlags::ReadOnly | OpenFlags::Directory);
  if (!opened.ok()) return HostErrorClass::None;
  const int fd = static_cast<int>(opened.value);
  const CallResult synced = call::fsync(fd);
  call::close(fd);
  const HostErrorClass error = hostErrorClass(HostOp::Sync, synced.error);
  if (error == HostErrorClass::AccessDenied || error == HostErrorClass::Other) {
    return HostErrorClass::None;
  }
  return error;
}

// A short count is not the end: the rest goes after it, until no byte more will go.
HostErrorClass pwriteAll(int fd, Bytes bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const CallResult written = call::pwrite(fd, bytes, offset);
    if (!written.ok()) return hostErrorClass(HostOp::Write, written.error);
    if (written.value == 0) return HostErrorClass::DiskFull;
    bytes = bytes.subspan(static_cast<std::size_t>(written.value));
    offset += static_cast<std::uint64_t>(written.value);
  }
  return HostErrorClass::None;
}

// Files are read in the blocks of 512 bytes that data files always move in.
constexpr std::size_t kBlock = 512;

// Fills `into` from the offset as far as the file goes: the count read, or nothing on a failure.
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

// The user whose run made the copy, root, or the data file's owner (who may change the file
// at will) can be trusted with what it holds; a file of anyone else could be a forgery.
bool trustedOwner(std::uint32_t owner, std::uint32_t dataFileOwner) {
  return owner == call::effectiveUser() || owner == 0 || owner == dataFileOwner;
}

// ---- Saving ----

struct Place {
  bool beside = true;  // else in the state directory
  std::string directory;
  std::function<std::string(unsigned sequence)> name;
};

bool wholePathFits(const CopyPlaces& places) {
  return !places.wholePath.empty() && places.wholePath.size() <= kLongestCopyPath;
}

// Beside the file first; the state directory only for a file whose whole path is known.
std::vector<Place> placesFor(const CopyPlaces& places) {
  std::vector<Place> found{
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

CopyPlaces placesAt(const std::string& directory, const std::string& fileName) {
  CopyPlaces places{directory, fileName, ""};
  std::string full;
  if (call::fullPath(directory, full).ok()) places.wholePath = full + "/" + fileName;
  return places;
}

struct OpenCopy {
  HostErrorClass error = HostErrorClass::None;
  bool named = false;
  RollbackCopy copy;
  bool linkingRefused = false;  // an unnamed copy that could not be given its name
};

// A named copy, made exclusively under the first free name of this file's own: a name taken
// by anyone's file is passed over, and that file left alone.
OpenCopy createNamed(const Place& place) {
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

OpenCopy createCopy(const Place& place) {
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

HostErrorClass nameUnnamedCopy(OpenCopy& open, const Place& place) {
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
HostErrorClass fillCopy(OpenCopy& open, const Place& place, Bytes start) {
  FileFacts facts;
  const CallResult looked = call::fstat(open.copy.fd, facts);
  HostErrorClass error = hostErrorClass(HostOp::Open, looked.error);
  if (error == HostErrorClass::None) {
    open.copy.identity = identityOf(facts);
    error = pwriteAll(open.copy.fd, start, 0);
  }
  if (error == HostErrorClass::None) {
    error = hostErrorClass(HostOp::Sync, call::fsync(open.copy.fd).error);
  }
  if (error == HostErrorClass::None && !open.named) error = nameUnnamedCopy(open, place);
  if (error == HostErrorClass::None) error = syncDirectory(open.copy.directory);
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

SavedCopy saveIn(const Place& place, Bytes start) {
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

// ---- Recovery ----

// A candidate's bytes, read only where its owner and size allow and the name still leads to
// the file looked at; nothing otherwise.
std::optional<std::vector<Byte>> readCandidate(const std::string& path, std::uint32_t dataOwner,
                                               FileFacts& facts) {
  const auto acceptable = [&](const FileFacts& f) {
    return f.kind == FileKind::Regular && trustedOwner(f.owner, dataOwner) &&
           f.size <= kLargestCopy;
  };
  if (!call::lstat(path, facts).ok() || !acceptable(facts)) return std::nullopt;
  const CallResult opened =
      call::open(path, OpenFlags::ReadOnly | OpenFlags::NoFollow | kQuietOpen);
  if (!opened.ok()) return std::nullopt;
  const int fd = static_cast<int>(opened.value);
  FileFacts now;
  std::optional<std::vector<Byte>> bytes;
  if (call::fstat(fd, now).ok() && acceptable(now) && identityOf(now) == identityOf(facts)) {
    // One byte more than it has: a file that grew meanwhile is not the one looked at.
    std::vector<Byte> read(static_cast<std::size_t>(now.size) + 1);
    const std::optional<std::size_t> count = readFrom(fd, read, 0);
    if (count && *count == now.size) {
      read.resize(*count);
      bytes = std::move(read);
    }
  }
  call::close(fd);
  facts = now;
  return bytes;
}

// The data file as it stands, opened for its put-back; nothing when it is no longer the file
// held. `longest`: more bytes than this are no state of an interrupted rewrite, and are not read.
struct DataFile {
  HostErrorClass error = HostErrorClass::None;
  int fd = -1;
  std::vector<Byte> bytes;
};

DataFile openDataFile(const std::string& path, FileIdentity held, std::size_t longest) {
  const CallResult opened = call::open(path, OpenFlags::ReadWrite | kQuietOpen);
  if (!opened.ok()) return {hostErrorClass(HostOp::Open, opened.error), -1, {}};
  DataFile file{HostErrorClass::None, static_cast<int>(opened.value), {}};
  FileFacts facts;
  if (const CallResult looked = call::fstat(file.fd, facts); !looked.ok()) {
    file.error = hostErrorClass(HostOp::Open, looked.error);
  } else if (identityOf(facts) != held) {
    file.error = HostErrorClass::SharingViolation;  // the name was changed meanwhile
  } else {
    file.bytes.resize(std::min<std::uint64_t>(facts.size, longest + 1));
    const std::optional<std::size_t> count = readFrom(file.fd, file.bytes, 0);
    if (!count) file.error = HostErrorClass::OtherIo;
    file.bytes.resize(count.value_or(0));
  }
  return file;
}

struct Candidate {
  std::string path;
  std::function<bool(const std::string& headerPath)> names;  // whether a header names the file
};

// No error for a name that holds no copy of this file, or one that may not be read; that
// name is left as it is.
HostErrorClass examine(const Candidate& candidate, const std::string& dataFilePath,
                       const FileFacts& dataFile) {
  FileFacts facts;
  const std::optional<std::vector<Byte>> bytes =
      readCandidate(candidate.path, dataFile.owner, facts);
  if (!bytes) return HostErrorClass::None;
  const ReadCopy copy = readRollbackCopy(*bytes);
  if (copy.condition == CopyCondition::NoCopy || !candidate.names(copy.header.path)) {
    return HostErrorClass::None;
  }
  const bool own = facts.owner == call::effectiveUser();
  DataFile file;
  FileAfterCrash state = FileAfterCrash::Changed;
  if (copy.condition == CopyCondition::Whole) {
    const std::size_t longest = std::max(copy.oldContents.size(), copy.newContents.size());
    file = openDataFile(dataFilePath, identityOf(dataFile), longest);
    if (file.error != HostErrorClass::None) {
      if (file.fd >= 0) call::close(file.fd);
      return file.error;
    }
    state = fileAfterCrash(file.bytes, copy.oldContents, copy.newContents);
  }
  const RecoveryStep step = recoveryStep(copy.condition, state, own);
  HostErrorClass error = HostErrorClass::None;
  if (step.putBack) {
    error = putBackOldContents(file.fd, copy.oldContents, copy.oldContents.size());
  }
  if (file.fd >= 0) {
    const CallResult closed = call::close(file.fd);
    if (error == HostErrorClass::None) error = hostErrorClass(HostOp::Close, closed.error);
  }
  if (error != HostErrorClass::None) return error;  // the copy stays for the next run
  if (!step.removeCopy) return HostErrorClass::None;
  RollbackCopy found{candidate.path, directoryOf(candidate.path), identityOf(facts), -1, {}};
  const RemovedCopy removed = removeRollbackCopy(found);
  // This user's copy that has just healed its file must go; tidying away any other is never a
  // failure (a copy of the file's owner or root may be in a place this user cannot change).
  return step.putBack && own ? removed.error : HostErrorClass::None;
}

// Beside the file, a header names it by its name there (the directory may have been moved
// or mounted elsewhere since); in the state directory, by its whole path.
std::vector<Candidate> candidatesFor(const std::string& dataFilePath) {
  const CopyPlaces places =
      placesAt(directoryOf(dataFilePath), std::filesystem::path(dataFilePath).filename().string());
  std::vector<Candidate> candidates;
  for (const Place& place : placesFor(places)) {
    const bool beside = place.beside;
    for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
      candidates.push_back({place.directory + "/" + place.name(sequence),
                            [beside, places](const std::string& headerPath) {
                              if (!beside) return headerPath == places.wholePath;
                              return std::filesystem::path(headerPath).filename().string() ==
                                     places.fileName;
                            }});
    }
  }
  return candidates;
}

}  // namespace

CopyPlaces copyPlacesOf(const WriteTarget& target) {
  return placesAt(target.directory, target.fileName);
}

SavedCopy saveRollbackCopy(const CopyPlaces& places, const FileFacts& dataFile, Bytes oldContents) {
  if (oldContents.size() > kLargestDataFile) return {};  // no copy of ours holds that much
  const CopyHeader header{dataFile.device, dataFile.inode,
                          wholePathFits(places) ? places.wholePath : places.fileName};
  const std::vector<Byte> start = rollbackCopyStart(header, oldContents);
  const std::vector<Place> where = placesFor(places);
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
  if (const HostErrorClass error = pwriteAll(copy.fd, end, copy.start.size());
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
  return {true, syncDirectory(copy.directory)};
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
  if (const HostErrorClass error = pwriteAll(fd, oldContents.first(rewritten), 0);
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

HostErrorClass recoverRollbackCopy(const std::string& dataFilePath, FileIdentity held) {
  FileFacts dataFile;
  if (!call::stat(dataFilePath, dataFile).ok() || identityOf(dataFile) != held) {
    return HostErrorClass::None;  // not the file the caller has: nothing of it to heal here
  }
  for (const Candidate& candidate : candidatesFor(dataFilePath)) {
    if (const HostErrorClass error = examine(candidate, dataFilePath, dataFile);
        error != HostErrorClass::None) {
      return error;
    }
  }
  return HostErrorClass::None;
}

}  // namespace qzx::host
