#include "host/LeftoverFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/FileCalls.h"
#include "host/ReplacementName.h"

namespace qzx::host {
namespace {

bool isOwnLeftover(const std::string& directory, const std::string& name) {
  const auto maker = replacementMaker(name);
  if (!maker || *maker == 0 || *maker == static_cast<std::uint32_t>(::getpid())) return false;
  FileFacts facts;
  if (!call::lstat(directory + "/" + name, facts).ok()) return false;
  if (facts.kind != FileKind::Regular || facts.owner != ::geteuid()) return false;
  return !processRunning(*maker);
}

}  // namespace

void removeLeftoverReplacements(const std::string& directory) {
  std::vector<std::string> names;
  call::listDirectory(directory, names);  // what could be read is tidied even after a failure
  for (const std::string& name : names) {
    if (isOwnLeftover(directory, name)) call::unlink(directory + "/" + name);
  }
}

// Signal 0 only asks: no such process is the one answer that means none is running.
bool processRunning(std::uint32_t processId) {
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

}  // namespace qzx::host
