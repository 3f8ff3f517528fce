#include "host/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "failure/Termination.h"
#include "host/Terminal.h"
#include "host/TerminationWait.h"
#include "host/posix/SignalCalls.h"
#include "host/posix/SignalWake.h"

namespace qzx::host {
namespace {

int realOpenWakePipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC | O_NONBLOCK); }
int realWaitWithTimeout(pollfd* fds, nfds_t count, const timespec* timeout) {
  return ::ppoll(fds, count, timeout, nullptr);
}
int realForbidCoreFile() { return ::prctl(PR_SET_DUMPABLE, 0); }

constexpr SignalCalls kRealCalls{&::sigaction,   &::sigprocmask,       &::raise,
                                 &::sigaltstack, &realOpenWakePipe,    &::write,
                                 &::close,       &realWaitWithTimeout, &realForbidCoreFile};
SignalCalls calls = kRealCalls;  // main routine only

// Every signal whose default ends the process and that nobody sends to end a run in
// particular is taken as a request to end it: the run ends in order and the process then
// ends by that signal. The real-time signals join them at run time (their numbers are not
// constants). An interrupt and a broken pipe are ignored instead, a file size limit is met as
// a failing write, and the faults have their own handler.
constexpr std::array kTerminationSignals{
    SIGHUP,    SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT,
};

// A fault can strike anywhere, in the middle of any call: its handler may only use calls that
// are safe at any moment.
constexpr std::array kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// The stop signals stop the process as their default does, with the user's terminal modes
// given back while it is stopped.
constexpr std::array kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};

// The handler does nothing but two async-signal-safe steps: the request noted where the run
// reads it, and a byte on the wake pipe for the waits.
int wakePipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal) {
  noteTerminationSignal(signal);
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = calls.write(wakePipe[1], &byte, 1);
  errno = savedErrno;
}

// The disposition is already back to the default (SA_RESETHAND) and the signal blocked while
// the handler runs: the raised signal ends the process as soon as the handler returns, and a
// real fault, met again when its instruction runs again, ends it too.
extern "C" void endAfterFault(int signal) {
  giveKeyModesBack();
  calls.raise(signal);
}

struct sigaction actionOf(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  // While a stop is handled, the continue waits for the handler to be done with the modes.
  for (const int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  sigaddset(&action.sa_mask, SIGCONT);
  return action;
}

// The signal's default action, taken now: its disposition set back to the default and the
// signal let through. Gives back the set of that signal alone, for a caller that blocks it
// again. Only async-signal-safe calls: the stop handler uses it.
sigset_t raiseWithDefaultAction(int signal) {
  const struct sigaction defaultAction = actionOf(SIG_DFL, 0);
  calls.changeAction(signal, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  calls.changeBlocked(SIG_UNBLOCK, &only, nullptr);
  calls.raise(signal);
  return only;
}

extern "C" void stopWithModesGivenBack(int signal) {
  const int savedErrno = errno;
  giveKeyModesBack();
  // The default action stops the process (or, in a process group that no shell would ever
  // continue, does nothing, as the default does there).
  const struct sigaction thisHandler = actionOf(stopWithModesGivenBack, 0);
  const sigset_t only = raiseWithDefaultAction(signal);
  calls.changeBlocked(SIG_BLOCK, &only, nullptr);
  calls.changeAction(signal, &thisHandler, nullptr);
  takeKeyModesAgain();
  errno = savedErrno;
}

// Continued after a stop that this program did not see (SIGSTOP): the key modes again.
extern "C" void takeKeyModesOnContinue(int) {
  const int savedErrno = errno;
  takeKeyModesAgain();
  errno = savedErrno;
}

// The dispositions found, put back in the reverse order of the changes.
class FoundDispositions {
 public:
  // Changes the signal's disposition; one that was ignored when the program started stays
  // ignored (a run under nohup is not ended by a hang-up), unless the change is to take
  // the signal whatever it was.
  void change(int signal, const struct sigaction& action, bool evenIfIgnored = false) {
    struct sigaction found {};
    if (calls.changeAction(signal, nullptr, &found) != 0) return;
    if (found.sa_handler == SIG_IGN && !evenIfIgnored) return;
    if (calls.changeAction(signal, &action, nullptr) != 0) return;
    changed_.push_back({signal, found});
  }

  std::function<void()> undo() && {
    return [changed = std::move(changed_)] {
      for (auto at = changed.rbegin(); at != changed.rend(); ++at) {
        calls.changeAction(at->signal, &at->found, nullptr);
      }
    };
  }

 private:
  struct Found {
    int signal;
    struct sigaction found;
  };
  std::vector<Found> changed_;
};

void closeWakePipe() {
  for (int& fd : wakePipe) {
    if (fd >= 0) calls.close(fd);
    fd = -1;
  }
}

// A fault from a stack that has run over needs a stack of its own for its handler.
alignas(16) char faultStack[64 * 1024];

std::function<void()> useFaultStack() {
  stack_t mine{};
  stack_t found{};
  mine.ss_sp = faultStack;
  mine.ss_size = sizeof faultStack;
  if (calls.changeFaultStack(&mine, &found) != 0) return [] {};
  return [found] { calls.changeFaultStack(&found, nullptr); };
}

}  // namespace

std::function<void()> ignoreInterrupts() {
  FoundDispositions dispositions;
  const struct sigaction ignore = actionOf(SIG_IGN, 0);
  dispositions.change(SIGINT, ignore);
  dispositions.change(SIGPIPE, ignore);
  return std::move(dispositions).undo();
}

std::function<void()> ignoreFileSizeLimit() {
  FoundDispositions dispositions;
  dispositions.change(SIGXFSZ, actionOf(SIG_IGN, 0));
  return std::move(dispositions).undo();
}

std::function<void()> catchTerminationSignals() {
  if (calls.openWakePipe(wakePipe) != 0) return [] {};
  FoundDispositions dispositions;
  const struct sigaction note = actionOf(onTerminationSignal, 0);
  for (const int signal : kTerminationSignals) dispositions.change(signal, note);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) dispositions.change(signal, note);
  return [undoDispositions = std::move(dispositions).undo()] {
    undoDispositions();
    closeWakePipe();
  };
}

std::function<void()> catchFaultSignals() {
  std::function<void()> undoStack = useFaultStack();
  FoundDispositions dispositions;
  const struct sigaction end = actionOf(endAfterFault, static_cast<int>(SA_RESETHAND) | SA_ONSTACK);
  for (const int signal : kFaultSignals) dispositions.change(signal, end);
  return [undoDispositions = std::move(dispositions).undo(), undoStack] {
    undoDispositions();
    undoStack();
  };
}

std::function<void()> catchStopSignals() {
  FoundDispositions dispositions;
  const struct sigaction stop = actionOf(stopWithModesGivenBack, 0);
  for (const int signal : kStopSignals) dispositions.change(signal, stop);
  // A continue never ends the process: it is taken whatever its disposition was.
  dispositions.change(SIGCONT, actionOf(takeKeyModesOnContinue, 0), true);
  return std::move(dispositions).undo();
}

void allowFaultSignals(sigset_t* blocked) {
  for (const int signal : kFaultSignals) sigdelset(blocked, signal);
}

const SignalCalls& hostSignalCalls() { return kRealCalls; }
void useSignalCalls(const SignalCalls& replacement) { calls = replacement; }

int terminationWakeDescriptor() { return wakePipe[0]; }

bool waitForTerminationRequest(std::chrono::nanoseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((limit - seconds).count())};
  pollfd wake{wakePipe[0], POLLIN, 0};
  return calls.waitWithTimeout(&wake, 1, &timeout) > 0;
}

void endBySignal(int signal) {
  // An end that a quit signal asked for is no crash: no core file beside the data files.
  calls.forbidCoreFile();
  raiseWithDefaultAction(signal);
  std::_Exit(128 + signal);  // the signal's default action was to continue
}

}  // namespace qzx::host
