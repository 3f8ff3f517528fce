#pragma once
// The operating-system calls of the POSIX signal handling, in one table that tests can
// replace. The handlers call through it too: all they do with it is load its pointers, which
// is safe at any moment.
#include <poll.h>
#include <sys/types.h>

#include <csignal>
#include <ctime>

namespace qzx::host {

struct SignalCalls {
  int (*changeAction)(int signal, const struct sigaction* action, struct sigaction* found);
  int (*changeBlocked)(int how, const sigset_t* signals, sigset_t* found);
  int (*raise)(int signal);
  int (*changeFaultStack)(const stack_t* stack, stack_t* found);
  int (*openWakePipe)(int ends[2]);  // both ends close-on-exec and non-blocking
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
  int (*waitWithTimeout)(pollfd* fds, nfds_t count, const timespec* timeout);
  int (*forbidCoreFile)();
};

// The host's own calls.
const SignalCalls& hostSignalCalls();

// The calls the signal handling makes from now on: a copy of these (main routine only, while
// no handler can run).
void useSignalCalls(const SignalCalls& calls);

}  // namespace qzx::host
