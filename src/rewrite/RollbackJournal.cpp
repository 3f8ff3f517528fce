#include "rewrite/RollbackJournal.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/FileCalls.h"
#include "host/StateDirectory.h"
#include "rewrite/RollbackFormat.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kOwnerOnly = 0600;  // the old contents are nobody else's to read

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
HostErrorClass writeAll(int fd, Bytes bytes) {
  while (!bytes.empty()) {
    const CallResult written = call::write(fd, bytes);
    if (!written.ok()) return hostErrorClass(HostOp::Write, written.error);
    if (written.value == 0) return HostErrorClass::DiskFull;
    bytes = bytes.subspan(static_cast<std::size_t>(written.value));
  }
  return HostErrorClass::None;
}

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

// Fills `into` whole, or fails: a file shorter than it claims is no copy of ours.
bool readAll(int fd, std::span<Byte> into) {
  while (!into.empty()) {
    const CallResult got = call::read(fd, into);
    if (!got.ok() || got.value == 0) return false;
    into = into.subspan(static_cast<std::size_t>(got.value));
  }
  return true;
}

// ---- Saving ----

struct OpenCopy {
  HostErrorClass error = HostErrorClass::None;
  int fd = -1;
  bool named = false;
  RollbackCopy copy;
  bool linkingRefused = false;  // an unnamed copy that could not be given its name
};

// A named copy, made exclusively under the first free name of this file's own.
OpenCopy createNamed(const std::string& directory, FileIdentity dataFile) {
  int lastError = 0;
  for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
    const std::string path =
        directory + "/" + rollbackCopyName(dataFile.device, dataFile.inode, sequence);
    const CallResult opened =
        call::open(path,
                   OpenFlags::WriteOnly | OpenFlags::Create | OpenFlags::Exclusive |
                       OpenFlags::NoFollow | OpenFlags::NoControllingTerminal,
                   kOwnerOnly);
    if (opened.ok()) {
      return {HostErrorClass::None, static_cast<int>(opened.value), true, {path, directory, {}}};
    }
    lastError = opened.error;
    if (!nameTaken(lastError)) break;
  }
  return {hostErrorClass(HostOp::Create, lastError), -1, false, {}};
}

OpenCopy createCopy(const std::string& directory, FileIdentity dataFile) {
  const CallResult unnamed =
      call::open(directory, OpenFlags::UnnamedInDirectory | OpenFlags::WriteOnly, kOwnerOnly);
  if (unnamed.ok()) {
    return {HostErrorClass::None, static_cast<int>(unnamed.value), false, {"", directory, {}}};
  }
  // A file system without unnamed files: a name at once. A kill before the copy is whole then
  // leaves a torn file under it, which no run takes for a copy.
  return createNamed(directory, dataFile);
}

HostErrorClass nameUnnamedCopy(OpenCopy& open, FileIdentity dataFile) {
  int lastError = 0;
  for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
    const std::string path =
        open.copy.directory + "/" + rollbackCopyName(dataFile.device, dataFile.inode, sequence);
    const CallResult linked = call::linkat(open.fd, path);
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
HostErrorClass fillCopy(OpenCopy& open, FileIdentity dataFile, Bytes header, Bytes oldContents) {
  FileFacts facts;
  const CallResult looked = call::fstat(open.fd, facts);
  HostErrorClass error = hostErrorClass(HostOp::Open, looked.error);
  if (error == HostErrorClass::None) {
    open.copy.identity = identityOf(facts);
    error = writeAll(open.fd, header);
  }
  if (error == HostErrorClass::None) error = writeAll(open.fd, oldContents);
  if (error == HostErrorClass::None) {
    error = hostErrorClass(HostOp::Sync, call::fsync(open.fd).error);
  }
  if (error == HostErrorClass::None && !open.named) error = nameUnnamedCopy(open, dataFile);
  const CallResult closed = call::close(open.fd);
  open.fd = -1;
  if (error == HostErrorClass::None) error = hostErrorClass(HostOp::Close, closed.error);
  if (error == HostErrorClass::None) error = syncDirectory(open.copy.directory);
  return error;
}

SavedCopy saveIn(const std::string& directory, FileIdentity dataFile, Bytes header,
                 Bytes oldContents) {
  OpenCopy open = createCopy(directory, dataFile);
  if (open.error != HostErrorClass::None) return {open.error, {}};
  HostErrorClass error = fillCopy(open, dataFile, header, oldContents);
  if (open.linkingRefused) {
    // No /proc to link through (a bare chroot): the unnamed copy is gone with its
    // descriptor, and a named one, written the same way, takes its place.
    open = createNamed(directory, dataFile);
    if (open.error != HostErrorClass::None) return {open.error, {}};
    error = fillCopy(open, dataFile, header, oldContents);
  }
  if (error == HostErrorClass::None) return {HostErrorClass::None, open.copy};
  if (open.fd >= 0) call::close(open.fd);
  if (open.named && open.copy.identity != FileIdentity{}) removeRollbackCopy(open.copy);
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

struct ReadCopy {
  std::optional<CopyCondition> condition;  // nothing: no copy of this file
  FileFacts facts;
  std::vector<Byte> bytes;
};

// Reads no more than the file holds: a copy that is too long is damaged, whatever it holds.
ReadCopy readCopy(int fd, FileIdentity dataFile) {
  ReadCopy copy;
  if (!call::fstat(fd, copy.facts).ok() || copy.facts.kind != FileKind::Regular) return copy;
  std::vector<Byte> header(kRollbackHeaderSize);
  if (copy.facts.size < kRollbackHeaderSize || !readAll(fd, header)) return copy;
  const std::optional<RollbackHeader> read = readRollbackHeader(header);
  if (!read || read->device != dataFile.device || read->inode != dataFile.inode) return copy;
  if (copy.facts.size > kRollbackHeaderSize + read->oldLength) {
    copy.condition = CopyCondition::Damaged;
    return copy;
  }
  copy.bytes = std::move(header);
  copy.bytes.resize(static_cast<std::size_t>(copy.facts.size));
  if (!readAll(fd, std::span<Byte>(copy.bytes).subspan(kRollbackHeaderSize))) {
    copy.condition = CopyCondition::Damaged;  // shorter than it was a moment ago
    return copy;
  }
  copy.condition = rollbackCopyCondition(*read, copy.bytes);
  return copy;
}

// The user whose run made the copy, root, or the data file's owner (who may change the file
// at will) can be trusted with what it puts back; a copy by anyone else could be a forgery.
bool trustedMaker(std::uint32_t owner, std::uint32_t dataFileOwner) {
  return owner == call::effectiveUser() || owner == 0 || owner == dataFileOwner;
}

HostErrorClass putBackInto(const std::string& dataFilePath, FileIdentity identity, Bytes old) {
  const CallResult opened = call::open(dataFilePath, OpenFlags::WriteOnly | OpenFlags::NonBlocking |
                                                         OpenFlags::NoControllingTerminal);
  if (!opened.ok()) return hostErrorClass(HostOp::Open, opened.error);
  const int fd = static_cast<int>(opened.value);
  FileFacts facts;
  HostErrorClass error = HostErrorClass::None;
  if (const CallResult looked = call::fstat(fd, facts); !looked.ok()) {
    error = hostErrorClass(HostOp::Open, looked.error);
  } else if (identityOf(facts) != identity) {
    error = HostErrorClass::SharingViolation;  // the name was changed meanwhile
  } else {
    error = putBackOldContents(fd, old, old.size());
  }
  const CallResult closed = call::close(fd);
  if (error == HostErrorClass::None) error = hostErrorClass(HostOp::Close, closed.error);
  return error;
}

// No error for a name that holds no copy of this file; that name is left as it is.
HostErrorClass examine(const std::string& path, const std::string& dataFilePath,
                       const FileFacts& dataFile) {
  FileFacts facts;
  if (!call::lstat(path, facts).ok() || facts.kind != FileKind::Regular) {
    return HostErrorClass::None;
  }
  const CallResult opened =
      call::open(path, OpenFlags::ReadOnly | OpenFlags::NoFollow | OpenFlags::NonBlocking |
                           OpenFlags::NoControllingTerminal);
  if (!opened.ok()) {
    const HostErrorClass error = hostErrorClass(HostOp::Open, opened.error);
    return error == HostErrorClass::FileNotFound ? HostErrorClass::None
                                                 : HostErrorClass::SharingViolation;
  }
  const int fd = static_cast<int>(opened.value);
  const ReadCopy copy = readCopy(fd, identityOf(dataFile));
  call::close(fd);
  const RollbackCopy found{path, directoryOf(path), identityOf(copy.facts)};
  if (!copy.condition) return HostErrorClass::None;
  switch (*copy.condition) {
    case CopyCondition::Incomplete:
      // Cut off while it was written, so before the first byte of the file was: the file is
      // whole. A copy of this user's own is tidied away; the run goes on either way.
      if (copy.facts.owner == call::effectiveUser()) removeRollbackCopy(found);
      return HostErrorClass::None;
    case CopyCondition::Damaged:
      return HostErrorClass::SharingViolation;  // the file may be half rewritten
    case CopyCondition::Intact: break;
  }
  if (!trustedMaker(copy.facts.owner, dataFile.owner)) return HostErrorClass::SharingViolation;
  const Bytes old = Bytes(copy.bytes).subspan(kRollbackHeaderSize);
  if (const HostErrorClass error = putBackInto(dataFilePath, identityOf(dataFile), old);
      error != HostErrorClass::None) {
    return error;
  }
  return removeRollbackCopy(found).error;
}

std::vector<std::string> placesOfCopies(const std::string& dataFilePath) {
  std::vector<std::string> places{directoryOf(dataFilePath)};
  if (const auto state = stateDirectoryPath()) places.push_back(*state);
  return places;
}

}  // namespace

SavedCopy saveRollbackCopy(const WriteTarget& target, FileIdentity dataFile, Bytes oldContents) {
  const std::vector<Byte> header =
      rollbackHeaderBytes({dataFile.device, dataFile.inode, oldContents.size()}, oldContents);
  const SavedCopy beside = saveIn(target.directory, dataFile, header, oldContents);
  if (beside.error == HostErrorClass::None) return beside;
  SavedCopy inState{makeStateDirectory(), {}};
  if (inState.error == HostErrorClass::None) {
    if (const auto state = stateDirectoryPath()) {
      inState = saveIn(*state, dataFile, header, oldContents);
    }
    if (inState.error == HostErrorClass::None) return inState;
  }
  if (refusedPlace(beside.error) && refusedPlace(inState.error)) return {};
  return {refusedPlace(beside.error) ? inState.error : beside.error, {}};
}

RemovedCopy removeRollbackCopy(const RollbackCopy& copy) {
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
  return hostErrorClass(HostOp::Sync, call::fsync(fd).error);
}

HostErrorClass recoverRollbackCopy(const std::string& dataFilePath, FileIdentity identity) {
  FileFacts dataFile;
  if (!call::stat(dataFilePath, dataFile).ok() || identityOf(dataFile) != identity) {
    return HostErrorClass::None;  // not the file the caller has: nothing of it to heal here
  }
  for (const std::string& place : placesOfCopies(dataFilePath)) {
    for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
      const std::string path =
          place + "/" + rollbackCopyName(identity.device, identity.inode, sequence);
      if (const HostErrorClass error = examine(path, dataFilePath, dataFile);
          error != HostErrorClass::None) {
        return error;
      }
    }
  }
  return HostErrorClass::None;
}

}  // namespace qzx::host
