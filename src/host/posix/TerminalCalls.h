#pragma once
// The operating-system calls of the POSIX terminal, in one table that tests can replace.
struct termios;
struct winsize;
struct pollfd;

namespace qzx::host {

struct TerminalCalls {
  int (*getModes)(int fd, termios* modes);
  int (*setModes)(int fd, int when, const termios* modes);
  int (*getSize)(int fd, winsize* size);
  long (*read)(int fd, void* buffer, unsigned long count);
  long (*write)(int fd, const void* buffer, unsigned long count);
  int (*poll)(pollfd* fds, unsigned long count, int timeoutMilliseconds);
  int (*flushInput)(int fd);
};

// The host's own calls.
const TerminalCalls& hostTerminalCalls();

// The calls the terminal makes from now on: a copy of these (main routine only).
void useTerminalCalls(const TerminalCalls& calls);

}  // namespace qzx::host
