// "%LOCALAPPDATA%\qzxcnvt": the user's own application data on this machine, never roamed to
// another, where LOCALAPPDATA is a full path (a drive and a backslash, or a network share).
#include "host/StandardStreams.h"
#include "host/StateDirectory.h"

namespace qzx::host {
namespace {

bool fullPath(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return drive || path.starts_with("\\\\");
}

}  // namespace

std::vector<std::string> pathToStateDirectory() {
  const std::optional<std::string> local = environmentValue("LOCALAPPDATA");
  if (!local || !fullPath(*local)) return {};
  return {*local, *local + "\\qzxcnvt"};
}

}  // namespace qzx::host
