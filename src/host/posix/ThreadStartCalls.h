#pragma once
// The operating-system call of the POSIX thread start, in a table that tests can replace.
#include <csignal>

namespace qzx::host {

struct ThreadStartCalls {
  int (*changeThreadBlocked)(int how, const sigset_t* signals, sigset_t* found);
};

// The host's own calls.
const ThreadStartCalls& hostThreadStartCalls();

// The calls the thread start makes from now on: a copy of these (main routine only).
void useThreadStartCalls(const ThreadStartCalls& calls);

}  // namespace qzx::host
