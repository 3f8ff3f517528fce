#include "failure/StartUp.h"

#include <array>
#include <string>

#include "console/ConsoleSetUp.h"
#include "console/Cp437.h"
#include "console/Screen.h"
#include "console/TonePlayer.h"
#include "failure/ConsoleFlags.h"
#include "failure/EndOfRun.h"
#include "host/Signals.h"
#include "host/StandardStreams.h"
#include "recordtext/FileAccess.h"

namespace qzx {
namespace {

// The signals come before the terminal's key mode: from the moment it is set, no signal may
// end or stop the process without the modes being put back.
void setUpSignals() {
  registerRestore(host::ignoreInterrupts());
  registerRestore(host::ignoreFileSizeLimit());
  registerRestore(host::catchTerminationSignals());
  registerRestore(host::catchFaultSignals());
  registerRestore(host::catchStopSignals());
}

// An environment entry NO87 with a value that is not blank: the value, after its leading
// blanks, and a line end, before anything else is shown. On the console it is a text like
// every other (the screen rules draw its control bytes as glyphs, and the characters the user
// typed are those of code page 437); a redirected standard output receives its bytes exactly
// as they are.
void showCoprocessorNotice() {
  const auto value = host::environmentValue("NO87");
  if (!value) return;
  const auto start = value->find_first_not_of(' ');
  if (start == std::string::npos) return;
  const std::string_view notice = std::string_view{*value}.substr(start);
  if (consoleFlags().output) {
    printText(cp437FromTyped(notice), true);
  } else {
    host::writeStandardOutput(notice);
    host::writeStandardOutput("\r\n");
  }
}

// The set-up steps, in order. The DOS version checks, the data area and the coprocessor have
// no counterpart on this host; the string storage has its fixed capacity from the start.
// The standard handles come first of all, before any descriptor is opened. The notice is
// shown once the console is known, and before the run shows anything.
constexpr std::array kSetUpSteps{
    &host::openClosedStandardHandles,
    &setUpSignals,
    &setUpConsole,  // console flags, screen, terminal modes
    &showCoprocessorNotice,
    &setUpTonePlayer,
    &setUpFileAccess,
};

}  // namespace

void startUp() {
  for (void (*step)() : kSetUpSteps) step();
}

}  // namespace qzx
