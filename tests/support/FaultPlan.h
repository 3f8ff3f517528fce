#pragma once
// The fault plan: a table of file calls put in place of the host's that makes the Nth call of
// one kind fail with any error, or (reads and writes) transfer fewer bytes than asked, or
// (writes) answer in full and write nothing, as a file system that drops a write; or meet a
// signal, or another program's change, just before it; and passes every other call on to the
// host's table.
// Calls are counted per kind, the forwarders' retries of an interrupted call included, so a
// planned EINTR shows the retry.
#include <cstddef>
#include <functional>
#include <optional>

#include "host/FileCalls.h"

namespace qzx::test {

// The kinds the plan counts by. A kind covers the calls of the table that do one thing: Read
// both reads, Marker the replacement mark's three calls.
enum class FileCall {
  Open,
  Read,
  Write,
  Seek,
  Sync,
  Stat,
  Lstat,
  Fstat,
  Readlink,
  Rename,
  Unlink,
  Close,
  Fchmod,
  Fchown,
  ListDirectory,
  Lock,
  Duplicate,
  Marker,  // the replacement mark: set, read or removed
  CopyPermissions,
  CopyExtendedAttributes,
  Pwrite,
  Ftruncate,
  Linkat,
  Mkdir,
};
inline constexpr std::size_t kFileCallKinds = 24;

struct PlannedFault {
  FileCall call;
  unsigned nth;                           // 1 for the next call of that kind
  int error = 0;                          // the error the call gives, or 0 ...
  std::optional<std::size_t> count = {};  // ... with a short count: at most this many bytes
  int signal = 0;                         // sent to this process just before the call
  bool dropped = false;                   // writes: answered in full, nothing written
  std::function<void()> before = {};      // run just before the call, as another program
};

// Each puts the plan's table in place first, where it is not yet; counts start from the last
// clearFaults.
void planFault(PlannedFault fault);
void clearFaults();
unsigned callsMade(FileCall call);

}  // namespace qzx::test
