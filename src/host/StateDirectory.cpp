#include "host/StateDirectory.h"

#include <unistd.h>

#include <vector>

#include "host/FileCalls.h"
#include "host/StandardStreams.h"

namespace qzx::host {
namespace {

constexpr std::uint32_t kPrivateDirectory = 0700;

std::optional<std::string> absoluteVariable(const char* name) {
  std::optional<std::string> value = environmentValue(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// The directories to make, outermost first; the state directory itself is the last.
std::vector<std::string> pathToStateDirectory() {
  if (const auto state = absoluteVariable("XDG_STATE_HOME")) return {*state, *state + "/qzxcnvt"};
  if (const auto home = absoluteVariable("HOME")) {
    return {*home + "/.local", *home + "/.local/state", *home + "/.local/state/qzxcnvt"};
  }
  return {};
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
  for (const std::string& directory : path) made = call::mkdir(directory, kPrivateDirectory);
  FileFacts facts;
  if (const CallResult looked = call::lstat(path.back(), facts); !looked.ok()) {
    return hostErrorClass(HostOp::Create, made.ok() ? looked.error : made.error);
  }
  if (facts.kind != FileKind::Directory || facts.owner != ::geteuid()) {
    return HostErrorClass::AccessDenied;
  }
  return HostErrorClass::None;
}

}  // namespace qzx::host
