#include "rewrite/LeftoverFiles.h"

#include <vector>

#include "host/FileCalls.h"
#include "rewrite/HostFile.h"
#include "rewrite/ReplacementName.h"

namespace qzx::host {
namespace {

// The checks made on the file itself, through a descriptor, so that the name cannot be
// swapped between one check and the next. A shared lock is refused while the maker holds
// its exclusive one.
bool provenLeftover(int fd, FileFacts& facts) {
  if (!call::fstat(fd, facts).ok()) return false;
  if (facts.kind != FileKind::Regular || facts.owner != call::effectiveUser()) return false;
  const CallResult marked = call::readReplacementMark(fd);
  if (!marked.ok() || marked.value != 1) return false;
  return call::lock(fd, LockKind::Shared).ok();
}

void removeIfOwnLeftover(const std::string& path) {
  const CallResult opened =
      call::open(path, OpenFlags::ReadOnly | OpenFlags::NoFollow | OpenFlags::NonBlocking |
                           OpenFlags::NoControllingTerminal);
  if (!opened.ok()) return;
  const int fd = static_cast<int>(opened.value);
  FileFacts checked;
  FileFacts now;
  if (provenLeftover(fd, checked) && call::lstat(path, now).ok() &&
      identityOf(now) == identityOf(checked)) {
    call::unlink(path);
  }
  call::close(fd);
}

}  // namespace

void removeLeftoverReplacements(const std::string& directory) {
  std::vector<std::string> names;
  call::listDirectory(directory, names);  // what could be read is tidied even after a failure
  for (const std::string& name : names) {
    if (replacementProcessId(name)) removeIfOwnLeftover(directory + "/" + name);
  }
}

}  // namespace qzx::host
