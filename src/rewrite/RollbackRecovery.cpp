#include "rewrite/RollbackRecovery.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "host/FileCalls.h"
#include "rewrite/RecoveryRules.h"
#include "rewrite/RollbackFormat.h"
#include "rewrite/RollbackJournal.h"

namespace qzx::host {
namespace {

constexpr OpenFlags kQuietOpen = OpenFlags::NonBlocking | OpenFlags::NoControllingTerminal;

std::string directoryOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// The user whose run made the copy, root, or the data file's owner (who may change the file
// at will) can be trusted with what it holds; a file of anyone else could be a forgery.
bool trustedOwner(std::uint32_t owner, std::uint32_t dataFileOwner) {
  return owner == call::effectiveUser() || owner == 0 || owner == dataFileOwner;
}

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

struct Decision {
  HostErrorClass error = HostErrorClass::None;
  RecoveryStep step;
};

// What the data file holds decides, where the copy is whole; the old contents are put back
// where that is the step.
Decision decideAndHeal(const std::string& dataFilePath, FileIdentity held, const ReadCopy& copy,
                       bool own) {
  if (copy.condition != CopyCondition::Whole) {
    return {HostErrorClass::None, recoveryStep(copy.condition, FileAfterCrash::Changed, own)};
  }
  const std::size_t longest = std::max(copy.oldContents.size(), copy.newContents.size());
  const DataFile file = openDataFile(dataFilePath, held, longest);
  Decision decision{file.error, {}};
  if (file.error == HostErrorClass::None) {
    const FileAfterCrash state = fileAfterCrash(file.bytes, copy.oldContents, copy.newContents);
    decision.step = recoveryStep(CopyCondition::Whole, state, own);
    if (decision.step.putBack) {
      decision.error = putBackOldContents(file.fd, copy.oldContents, copy.oldContents.size());
    }
  }
  if (file.fd >= 0) {
    const CallResult closed = call::close(file.fd);
    if (decision.error == HostErrorClass::None) {
      decision.error = hostErrorClass(HostOp::Close, closed.error);
    }
  }
  return decision;
}

// 1. The candidate read, where its owner and size allow: no error for a name that holds no
//    copy of this file, or one that may not be read, which is left as it is.
// 2. Its proof: a valid header that names this file.
// 3. The file's state decides, and a put-back is made; one that fails keeps the copy.
// 4. The copy retired where the step says so.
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
  const Decision decision = decideAndHeal(dataFilePath, identityOf(dataFile), copy, own);
  if (decision.error != HostErrorClass::None) return decision.error;
  if (!decision.step.removeCopy) return HostErrorClass::None;
  RollbackCopy found{candidate.path, directoryOf(candidate.path), identityOf(facts), -1, {}};
  const RemovedCopy removed = removeRollbackCopy(found);
  // This user's copy that has just healed its file must go; tidying away any other is never a
  // failure (a copy of the file's owner or root may be in a place this user cannot change).
  return decision.step.putBack && own ? removed.error : HostErrorClass::None;
}

// Beside the file, a header names it by its name there (the directory may have been moved
// or mounted elsewhere since); in the state directory, by its whole path.
std::vector<Candidate> candidatesFor(const std::string& dataFilePath) {
  const CopyPlaces places = copyPlacesAt(directoryOf(dataFilePath),
                                         std::filesystem::path(dataFilePath).filename().string());
  std::vector<Candidate> candidates;
  for (const CopyPlace& place : copyPlacesFor(places)) {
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
