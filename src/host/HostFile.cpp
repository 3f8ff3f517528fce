#include "host/HostFile.h"

#include <fcntl.h>
#include <filesystem>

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

// Opening the existing file for writing, without truncating it, shows what the host would
// refuse: no permission, a busy executable, a read-only file system.
HostErrorClass tryOpeningForWriting(const std::string& path) {
  const CallResult opened = call::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.ok()) return openFailure(path, opened.error);
  call::close(static_cast<int>(opened.value));
  return HostErrorClass::None;
}

}  // namespace

HostErrorClass checkWritable(const WriteTarget& target) {
  if (!target.exists) return HostErrorClass::None;
  if (const HostErrorClass refused = refusedKind(target.facts.kind);
      refused != HostErrorClass::None) {
    return refused;
  }
  constexpr std::uint32_t kOwnerWrite = 0200;
  if ((target.facts.permissions & kOwnerWrite) == 0) return HostErrorClass::AccessDenied;
  return tryOpeningForWriting(target.path);
}

FileIdentity identityOf(const FileFacts& facts) { return {facts.device, facts.inode}; }

InputFile::~InputFile() {
  if (fd_ >= 0) call::close(fd_);
}

HostErrorClass InputFile::open(const std::string& path) {
  FileFacts facts;
  if (const CallResult looked = call::stat(path, facts); !looked.ok()) {
    return openFailure(path, looked.error);
  }
  if (const HostErrorClass refused = refusedKind(facts.kind); refused != HostErrorClass::None) {
    return refused;
  }
  const CallResult opened = call::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.ok()) return openFailure(path, opened.error);
  fd_ = static_cast<int>(opened.value);
  // The name may have been changed into something else between the look and the open.
  const CallResult checked = call::fstat(fd_, facts);
  HostErrorClass error = checked.ok() ? refusedKind(facts.kind)
                                      : hostErrorClass(HostOp::Open, checked.error);
  if (error != HostErrorClass::None) {
    close();
    return error;
  }
  identity_ = identityOf(facts);
  return HostErrorClass::None;
}

Transfer InputFile::read(std::span<Byte> into) {
  const CallResult result = call::read(fd_, into);
  if (!result.ok()) return {0, hostErrorClass(HostOp::Read, result.error)};
  return {static_cast<std::size_t>(result.value), HostErrorClass::None};
}

HostErrorClass InputFile::close() {
  const CallResult result = call::close(fd_);
  fd_ = -1;
  return hostErrorClass(HostOp::Close, result.error);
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
