#include "failure/ProgramEnd.h"

#include <cassert>
#include <chrono>
#include <new>

#include "console/Keyboard.h"
#include "failure/ConsoleFlags.h"
#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "failure/Report.h"
#include "failure/StartUp.h"
#include "failure/Termination.h"
#include "host/Clock.h"
#include "host/Signals.h"
#include "host/StandardStreams.h"

namespace qzx {
namespace {

// Keys typed before or during this pause never answer the prompt.
constexpr std::chrono::milliseconds kKeyWaitPause{250};

constexpr int kExitCode = 0;
constexpr int kLowLevelExitCode = 255;

// After a located report on the console: the prompt, the pause, then one fresh key.
void waitForKeyAfterReport() {
  const ConsoleFlags flags = consoleFlags();
  if (!flags.input || !flags.output) return;
  host::writeStandardOutput(keyWaitPrompt());
  host::pauseFor(kKeyWaitPause);
  waitForAnyKey();
  host::writeStandardOutput("\r\n");
}

// 1. the report; 2. files closed, tones stopped; 3. the key wait; 4. settings put back.
int endWithLocatedReport(const RunEnd& end) {
  host::writeStandardOutput(locatedReport(end.code, end.site));
  runEndSlots();
  try {
    waitForKeyAfterReport();
  } catch (const RunEnd&) {
    // The console went away during the key wait: the run ends all the same.
  }
  restoreAll();
  return kExitCode;
}

// A start-up failure comes before any file is open or any tone is queued: the report, and
// only the settings already changed are put back.
int endWithPlainReport(const RunEnd& end) {
  host::writeStandardOutput(plainReport(end.code));
  restoreAll();
  return kExitCode;
}

int endWithLowLevelReport(const RunEnd& end) {
  host::writeStandardOutput(lowLevelReport(end.code));
  restoreAll();
  return kLowLevelExitCode;
}

int endInOrder(const RunEnd& end) {
  runEndSlots();
  restoreAll();
  if (end.signal != 0) host::endBySignal(end.signal);
  return kExitCode;
}

// The end by a signal or the normal end, else the end of the failure code's class.
int finish(const RunEnd& end) {
  if (end.signal != 0 || end.code == 0) return endInOrder(end);
  switch (classOf(end.code)) {
    case FailureClass::Numbered:
    case FailureClass::Fatal: return endWithLocatedReport(end);
    case FailureClass::StartUp: return endWithPlainReport(end);
    case FailureClass::LowLevel: return endWithLowLevelReport(end);
    case FailureClass::Unused: break;
  }
  assert(false && "raiseError refuses the codes that are never raised");
  return endWithLocatedReport(end);
}

}  // namespace

int runProgram(void (*run)()) {
  try {
    try {
      startUp();
      run();
      endRun();
    } catch (const std::bad_alloc&) {
      raiseError(error::OutOfMemory);
    }
  } catch (const RunEnd& end) {
    const int exitCode = finish(end);
    // A termination signal during the end sequence: the run has already ended in order.
    if (terminationSignal() != 0) host::endBySignal(terminationSignal());
    return exitCode;
  }
}

}  // namespace qzx
