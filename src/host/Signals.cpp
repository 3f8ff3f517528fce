#include "host/Signals.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "failure/EndOfRun.h"

namespace qzx::host {
namespace {

constexpr std::array kTerminationSignals{SIGHUP, SIGTERM, SIGQUIT};

// Written by the signal handler, read by the main routine and the tone player: the
// handler does nothing but these two async-signal-safe steps.
volatile std::sig_atomic_t pendingSignal = 0;
int wakePipe[2] = {-1, -1};

extern "C" void noteTerminationSignal(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &byte, 1);
  errno = savedErrno;
}

void setDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (::sigaction(signal, &action, &previous) != 0) return;
  registerRestore([signal, previous] { ::sigaction(signal, &previous, nullptr); });
}

void closeWakePipe() {
  for (int& fd : wakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

void ignoreInterrupts() {
  setDisposition(SIGINT, SIG_IGN);
  setDisposition(SIGPIPE, SIG_IGN);
}

void catchTerminationSignals() {
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  registerRestore(closeWakePipe);
  for (const int signal : kTerminationSignals) setDisposition(signal, noteTerminationSignal);
}

int terminationSignal() { return pendingSignal; }

int terminationWakeDescriptor() { return wakePipe[0]; }

void endBySignal(int signal) {
  // An end that a quit signal asked for is no crash: no core file beside the data files.
  ::prctl(PR_SET_DUMPABLE, 0);
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);  // the signal's default action was to continue
}

}  // namespace qzx::host
