#pragma once
// The operating-system calls of the POSIX standard streams, in one table that tests can
// replace.
#include <poll.h>
#include <sys/types.h>

namespace qzx::host {

struct StandardStreamCalls {
  int (*descriptorFlags)(int fd);
  int (*open)(const char* path, int flags);
  int (*pipe)(int ends[2]);
  int (*duplicateTo)(int fd, int target);
  int (*close)(int fd);
  int (*isTerminal)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMilliseconds);
};

// The host's own calls.
const StandardStreamCalls& hostStandardStreamCalls();

// The calls the standard streams make from now on: a copy of these (main routine only).
void useStandardStreamCalls(const StandardStreamCalls& calls);

}  // namespace qzx::host
