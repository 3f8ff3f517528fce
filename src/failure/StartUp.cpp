#include "failure/StartUp.h"

#include <array>
#include <string>

#include "console/ConsoleSetUp.h"
#include "console/TonePlayer.h"
#include "host/Signals.h"
#include "host/StandardStreams.h"
#include "recordtext/FileAccess.h"

namespace qzx {
namespace {

// An environment entry NO87 with a value that is not blank: the value, after its leading
// blanks, and CR LF, before anything else is shown.
void showCoprocessorNotice() {
  const auto value = host::environmentValue("NO87");
  if (!value) return;
  const auto start = value->find_first_not_of(' ');
  if (start == std::string::npos) return;
  host::writeStandardOutput(std::string_view{*value}.substr(start));
  host::writeStandardOutput("\r\n");
}

// The set-up steps, in order. The DOS version checks, the data area and the coprocessor have
// no counterpart on this host; the string storage has its fixed capacity from the start.
// The signals come first: from the moment the terminal is in key mode, no signal may end
// the process without the modes being put back.
constexpr std::array kSetUpSteps{
    &host::ignoreInterrupts,
    &host::catchTerminationSignals,
    &showCoprocessorNotice,
    &setUpConsole,  // console flags, screen, terminal modes
    &setUpTonePlayer,
    &setUpFileAccess,
};

}  // namespace

void startUp() {
  for (void (*step)() : kSetUpSteps) step();
}

}  // namespace qzx
