#include "host/StateDirectory.h"

#include <filesystem>
#include <vector>

#include "host/DirectoryFlush.h"
#include "host/FileCalls.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kPrivateDirectory = 0700;

// A directory made is on the disk only once the directory it was made in is flushed: until
// then a power cut may take it away, and a rollback copy in it with it, while the data file
// is written over. A parent that cannot be opened, or a file system that flushes no
// directories, leaves it to the file system's own timing.
HostErrorClass flushParentOf(const std::string& directory) {
  const std::string parent = std::filesystem::path(directory).parent_path().string();
  return flushDirectory(parent.empty() ? "/" : parent);
}

}  // namespace

std::optional<std::string> stateDirectoryPath() {
  const std::vector<std::string> path = pathToStateDirectory();
  if (path.empty()) return std::nullopt;
  return path.back();
}

HostErrorClass makeStateDirectory() {
  const std::vector<std::string> path = pathToStateDirectory();
  if (path.empty()) return HostErrorClass::PathNotFound;
  // A directory that is there already answers "exists"; the look below decides.
  CallResult made;
  for (const std::string& directory : path) {
    made = call::mkdir(directory, kPrivateDirectory);
    if (!made.ok()) continue;
    if (const HostErrorClass error = flushParentOf(directory); error != HostErrorClass::None) {
      return error;
    }
  }
  FileFacts facts;
  if (const CallResult looked = call::lstat(path.back(), facts); !looked.ok()) {
    return hostErrorClass(HostOp::Create, made.ok() ? looked.error : made.error);
  }
  if (facts.kind != FileKind::Directory || facts.owner != call::effectiveUser()) {
    return HostErrorClass::AccessDenied;
  }
  return HostErrorClass::None;
}

}  // namespace qzx::host
