#include "rewrite/HostFile.h"

#include <cerrno>
#include <filesystem>

#include "rewrite/RollbackRecovery.h"

namespace qzx::host {
namespace {

// More links in a row than this is a loop, as the kernel counts it.
constexpr int kMostLinksFollowed = 40;

std::string directoryOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// A name that does not exist: "file not found" when its directory is there, "path not
// found" when a directory on the way is missing.
HostErrorClass missingNameClass(const std::string& path) {
  FileFacts facts;
  const CallResult result = call::stat(directoryOf(path), facts);
  if (!result.ok()) {
    const HostErrorClass error = hostErrorClass(HostOp::Open, result.error);
    return error == HostErrorClass::FileNotFound ? HostErrorClass::PathNotFound : error;
  }
  return facts.kind == FileKind::Directory ? HostErrorClass::FileNotFound
                                           : HostErrorClass::PathNotFound;
}

HostErrorClass openFailure(const std::string& path, int error) {
  const HostErrorClass meaning = hostErrorClass(HostOp::Open, error);
  return meaning == HostErrorClass::FileNotFound ? missingNameClass(path) : meaning;
}

HostErrorClass refusedKind(FileKind kind) {
  switch (kind) {
    case FileKind::Regular:
      return HostErrorClass::None;
    case FileKind::Directory:
      return HostErrorClass::AccessDenied;
    case FileKind::SymbolicLink:
    case FileKind::Device:
      break;
  }
  return HostErrorClass::UnknownUnit;
}

struct Followed {
  HostErrorClass error = HostErrorClass::None;
  std::string path;
  bool exists = false;
  FileFacts facts;
};

Followed followLinks(std::string path) {
  for (int links = 0; links <= kMostLinksFollowed; ++links) {
    Followed at{HostErrorClass::None, path, true, {}};
    const CallResult looked = call::lstat(path, at.facts);
    if (!looked.ok()) {
      at.error = openFailure(path, looked.error);
      at.exists = false;
      if (at.error == HostErrorClass::FileNotFound) at.error = HostErrorClass::None;
      return at;
    }
    if (at.facts.kind != FileKind::SymbolicLink) return at;
    std::string target;
    const CallResult linked = call::readlink(path, target);
    if (!linked.ok()) return {hostErrorClass(HostOp::Open, linked.error), path, false, {}};
    path = std::filesystem::path(target).is_absolute()
               ? target
               : (std::filesystem::path(directoryOf(path)) / target).string();
  }
  return {HostErrorClass::PathNotFound, path, false, {}};
}

// A second run that replaced the file between this run's look and its lock is met at most
// this many times in a row before the file counts as in use.
constexpr int kMostMovesFollowed = 8;

// Refusals that leave the file readable: it is then held for reading only.
bool refusesWritingOnly(HostErrorClass error) {
  return error == HostErrorClass::AccessDenied || error == HostErrorClass::WriteProtected;
}

// File systems without advisory locks (some network file systems, some FUSE ones) answer
// with one of these: the file is used unlocked, as it was before locks.
bool locksNotOffered(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

HostErrorClass checkWritable(const WriteTarget& target, HostErrorClass writeRefusal) {
  if (!target.exists) return HostErrorClass::None;
  if (const HostErrorClass refused = refusedKind(target.facts.kind);
      refused != HostErrorClass::None) {
    return refused;
  }
  constexpr std::uint32_t kOwnerWrite = 0200;
  if ((target.facts.permissions & kOwnerWrite) == 0) return HostErrorClass::AccessDenied;
  return writeRefusal;
}

bool sameVersion(const FileFacts& now, const FileFacts& held) {
  return identityOf(now) == identityOf(held) && now.size == held.size &&
         now.changeTime == held.changeTime && now.modificationTime == held.modificationTime;
}

HostErrorClass checkStillHeld(const std::string& path, const FileFacts& held) {
  FileFacts now;
  const CallResult looked = call::stat(path, now);
  if (looked.error == ENOENT) return HostErrorClass::SharingViolation;
  if (!looked.ok()) return hostErrorClass(HostOp::Rename, looked.error);
  return sameVersion(now, held) ? HostErrorClass::None : HostErrorClass::SharingViolation;
}

FileIdentity identityOf(const FileFacts& facts) {
  return {facts.device, facts.inode, facts.inodeHigh};
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) call::close(fd_);
}

HostErrorClass HeldFile::open(const std::string& path, Purpose purpose) {
  for (int moves = 0; moves < kMostMovesFollowed; ++moves) {
    HostErrorClass error = HostErrorClass::None;
    if (openOnce(path, purpose, error) != Outcome::Moved) return error;
  }
  return HostErrorClass::SharingViolation;
}

// 1. A look at the name, so that nothing but a regular file is ever opened.
// 2. The open, for writing too where that is allowed.
// 3. The lock, before anything is read.
// 4. The facts of the file locked, and a second look at the name: it must still lead there.
HeldFile::Outcome HeldFile::openOnce(const std::string& path, Purpose purpose,
                                     HostErrorClass& error) {
  FileFacts facts;
  if (const CallResult looked = call::stat(path, facts); !looked.ok()) {
    error = openFailure(path, looked.error);
    return Outcome::Failed;
  }
  if (error = refusedKind(facts.kind); error != HostErrorClass::None) return Outcome::Failed;
  constexpr OpenFlags kFlags = OpenFlags::NonBlocking | OpenFlags::NoControllingTerminal;
  CallResult opened = call::open(path, OpenFlags::ReadWrite | kFlags);
  writeRefusal_ = opened.ok() ? HostErrorClass::None : openFailure(path, opened.error);
  if (!opened.ok() && purpose == Purpose::Reading && refusesWritingOnly(writeRefusal_)) {
    opened = call::open(path, OpenFlags::ReadOnly | kFlags);
  }
  if (!opened.ok()) {
    error = openFailure(path, opened.error);
    return Outcome::Failed;
  }
  fd_ = static_cast<int>(opened.value);
  error = lock();
  if (error == HostErrorClass::None) error = takeFacts();
  if (error == HostErrorClass::None && writeRefusal_ == HostErrorClass::None) {
    error = recover(path);
  }
  if (error == HostErrorClass::None) {
    const CallResult looked = call::stat(path, facts);
    if (!looked.ok()) error = openFailure(path, looked.error);
    if (looked.ok() && identityOf(facts) != identity()) {
      close();
      return Outcome::Moved;
    }
  }
  if (error != HostErrorClass::None) {
    close();
    return Outcome::Failed;
  }
  return Outcome::Held;
}

HostErrorClass HeldFile::takeFacts() {
  const CallResult checked = call::fstat(fd_, facts_);
  return checked.ok() ? refusedKind(facts_.kind) : hostErrorClass(HostOp::Open, checked.error);
}

// Under the exclusive lock, before the first byte is read: a run killed while it rewrote
// this file in place left its rollback copy, and the file's old contents come back first.
// The facts are taken again, since putting them back changes the file.
HostErrorClass HeldFile::recover(const std::string& path) {
  const Followed followed = followLinks(path);
  if (followed.error != HostErrorClass::None || !followed.exists) return HostErrorClass::None;
  const HostErrorClass error = recoverRollbackCopy(followed.path, identity());
  return error == HostErrorClass::None ? takeFacts() : error;
}

HostErrorClass HeldFile::lock() {
  const LockKind kind =
      writeRefusal_ == HostErrorClass::None ? LockKind::Exclusive : LockKind::Shared;
  const CallResult locked = call::lock(fd_, kind);
  if (locked.ok() || locksNotOffered(locked.error)) return HostErrorClass::None;
  if (locked.error == EAGAIN) return HostErrorClass::SharingViolation;
  return hostErrorClass(HostOp::Open, locked.error);
}

HostErrorClass HeldFile::close() {
  const CallResult result = call::close(fd_);
  fd_ = -1;
  return hostErrorClass(HostOp::Close, result.error);
}

std::optional<FileIdentity> identityAt(const std::string& path) {
  FileFacts facts;
  if (!call::stat(path, facts).ok()) return std::nullopt;
  return identityOf(facts);
}

FoundTarget findWriteTarget(const std::string& name) {
  const Followed followed = followLinks(name);
  if (followed.error != HostErrorClass::None) return {followed.error, {}};
  WriteTarget target;
  target.path = followed.path;
  target.directory = directoryOf(followed.path);
  target.fileName = std::filesystem::path(followed.path).filename().string();
  target.exists = followed.exists;
  target.facts = followed.facts;
  FileFacts directory;
  if (const CallResult looked = call::stat(target.directory, directory); !looked.ok()) {
    return {openFailure(target.directory, looked.error), {}};
  }
  if (directory.kind != FileKind::Directory) return {HostErrorClass::PathNotFound, {}};
  target.directoryIdentity = identityOf(directory);
  return {HostErrorClass::None, std::move(target)};
}

}  // namespace qzx::host
