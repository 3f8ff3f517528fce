#include "failure/ProgramEnd.h"

#include <chrono>
#include <new>

#include "console/Keyboard.h"
#include "failure/ConsoleFlags.h"
#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "failure/Report.h"
#include "failure/StartUp.h"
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

int finish(const RunEnd& end) {
  if (end.signal != 0) {
    runEndSlots();
    restoreAll();
    host::endBySignal(end.signal);
  }
  if (end.code == 0) {
    runEndSlots();
    restoreAll();
    return kExitCode;
  }
  switch (classOf(end.code)) {
    case FailureClass::StartUp:
      host::writeStandardOutput(plainReport(end.code));
      restoreAll();
      return kExitCode;
    case FailureClass::LowLevel:
      host::writeStandardOutput(lowLevelReport(end.code));
      restoreAll();
      return kLowLevelExitCode;
    case FailureClass::Numbered:
    case FailureClass::Fatal:
    case FailureClass::Unused:
      break;
  }
  // 1. the report; 2. files closed, tones stopped; 3. the key wait; 4. settings put back.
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
    if (host::terminationSignal() != 0) host::endBySignal(host::terminationSignal());
    return exitCode;
  }
}

}  // namespace qzx
