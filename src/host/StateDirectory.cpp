/*
 * Names and creates the state directory from the list that pathToStateDirectory gives; an empty
 * list means no path, or PathNotFound.
 */
#include "host/StateDirectory.h"

#include <vector>

#include "host/FileCalls.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kPrivateDirectory = 0700;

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
  // made ends up with the answer for the last entry, the state directory itself.
  for (const std::string& directory : path) made = call::mkdir(directory, kPrivateDirectory);
  FileFacts facts;
  if (const CallResult looked = call::lstat(path.back(), facts); !looked.ok()) {
    // A failed mkdir tells more than the failed look after it, so its error goes first.
    return hostErrorClass(HostOp::Create, made.ok() ? looked.error : made.error);
  }
  if (facts.kind != FileKind::Directory || facts.owner != call::effectiveUser()) {
    return HostErrorClass::AccessDenied;
  }
  return HostErrorClass::None;
}

}  // namespace qzx::host
