// Console control events and faults on Windows, in place of the POSIX signals. The console
// calls a control handler on a thread of its own: closing the console window ends the run in
// order as a hang-up does on Linux; Ctrl-C and Ctrl-Break never end it (with processed input
// off Ctrl-C is a key). Logging off and shutting down would be a termination request, but
// Windows sends them only to a console program that loads no user32, and this one loads it
// through SHELL32 and WINMM: at a logoff or a shutdown Windows ends it outright, and each data
// file keeps its old or its new contents, as after any kill.
#include <windows.h>

#include <csignal>

#include "failure/Termination.h"
#include "host/Signals.h"
#include "host/Terminal.h"
#include "host/TerminationWait.h"
#include "host/windows/Termination.h"

namespace qzx::host {
namespace {

// The numbers the run's end reads, as on Linux: a closed console is the hang-up of a
// terminal, a logoff or a shutdown the system's request to terminate.
constexpr int kHangUp = 1;
constexpr int kTerminate = 15;

// How a process ends that a console control event ended.
constexpr UINT kEndedByControlEvent = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Set by the control handler's thread, read by the waits of the main routine and the player.
HANDLE wakeEvent = nullptr;

BOOL WINAPI swallowInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// The process is ended when the handler returns from these events: the handler waits, and
// the main routine ends the process once the run has ended in order (or the system does,
// after its own limit).
BOOL WINAPI noteControlEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_CLOSE_EVENT: signal = kHangUp; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kTerminate; break;
    default: return FALSE;
  }
  noteTerminationSignal(signal);
  ::SetEvent(wakeEvent);
  ::Sleep(INFINITE);
  return TRUE;
}

std::function<void()> addControlHandler(PHANDLER_ROUTINE handler) {
  if (!::SetConsoleCtrlHandler(handler, TRUE)) return [] {};
  return [handler] { ::SetConsoleCtrlHandler(handler, FALSE); };
}

// A fault that nothing handles: the console's modes go back before the process dies, since
// a console keeps its modes after the process that set them has gone.
LONG WINAPI giveModesBackOnFault(EXCEPTION_POINTERS*) {
  giveKeyModesBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void giveModesBackOnAbort(int signal) {
  giveKeyModesBack();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

std::function<void()> ignoreInterrupts() { return addControlHandler(&swallowInterrupt); }

// Windows has no file size limit signal: a write beyond a limit fails as a write.
std::function<void()> ignoreFileSizeLimit() {
  return [] {};
}

std::function<void()> catchTerminationSignals() {
  if (wakeEvent == nullptr) wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wakeEvent == nullptr) return [] {};
  return addControlHandler(&noteControlEvent);
}

std::function<void()> catchFaultSignals() {
  const LPTOP_LEVEL_EXCEPTION_FILTER found = ::SetUnhandledExceptionFilter(&giveModesBackOnFault);
  const auto foundAbort = std::signal(SIGABRT, &giveModesBackOnAbort);
  return [found, foundAbort] {
    ::SetUnhandledExceptionFilter(found);
    if (foundAbort != SIG_ERR) std::signal(SIGABRT, foundAbort);
  };
}

// Windows has no stop and continue of a console process.
std::function<void()> catchStopSignals() {
  return [] {};
}

void endBySignal(int) { ::ExitProcess(kEndedByControlEvent); }

HANDLE terminationWakeEvent() { return wakeEvent; }

bool waitForTerminationRequest(std::chrono::nanoseconds limit) {
  // Rounded up: a wait of 0 ms for less than a millisecond would spin until the deadline.
  const auto milliseconds =
      static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(limit).count());
  if (wakeEvent == nullptr) {
    ::Sleep(milliseconds);
    return false;
  }
  return ::WaitForSingleObject(wakeEvent, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace qzx::host
