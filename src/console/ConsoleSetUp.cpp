#include "console/ConsoleSetUp.h"

#include <chrono>
#include <string>
#include <utility>

#include "console/ConsoleState.h"
#include "console/TonePlayer.h"
#include "failure/ConsoleFlags.h"
#include "failure/EndOfRun.h"
#include "host/StandardStreams.h"
#include "host/Terminal.h"

namespace qzx {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr ScreenSize kSizeWithoutTerminal{80, 25};
// A terminal answers the cursor query at once; one that does not answer must not hold up
// the start.
constexpr std::chrono::milliseconds kCursorQueryLimit{150};

ScreenSize sizeOf(int fd) {
  const auto size = host::terminalSize(fd);
  if (!size) return kSizeWithoutTerminal;
  return {size->columns, size->rows};
}

void enterKeyMode(int fd) {
  if (auto undo = host::enterKeyMode(fd)) registerRestore(std::move(undo));
}

// Both standard handles that are terminals get the key modes, each terminal once.
void enterKeyModes(ConsoleFlags flags) {
  if (flags.input) enterKeyMode(kStandardInput);
  if (flags.output && !(flags.input && host::sameTerminal(kStandardInput, kStandardOutput))) {
    enterKeyMode(kStandardOutput);
  }
}

// A terminal opened for the console stays open until the end of the run.
int keepOpen(host::OpenedTerminal terminal) {
  if (terminal.close) registerRestore(std::move(terminal.close));
  return terminal.fd;
}

// Where the terminal's cursor stands. The answer comes on the terminal's input: standard
// input when that is the same terminal (keys typed ahead around the answer are kept for
// readKey), otherwise the terminal device opened for it (already in key modes, so the
// answer is not echoed). Without an answer the cursor is
// taken as standing on the last row, so the output starts on a fresh row and overwrites
// nothing.
CursorPosition startCursor(ConsoleState& console, ConsoleFlags flags) {
  const bool answerOnInput = flags.input && host::sameTerminal(kStandardInput, kStandardOutput);
  const int answerFd =
      answerOnInput ? kStandardInput : keepOpen(host::openTerminalOf(kStandardOutput));
  if (answerFd < 0) return {console.size.rows, 1};
  std::string typedAhead;
  const auto report =
      host::queryCursor(kStandardOutput, answerFd, kCursorQueryLimit, typedAhead);
  if (answerOnInput) {
    console.decoder.feed(typedAhead);
    if (!report) console.decoder.expectCursorReport();
  }
  if (!report) return {console.size.rows, 1};
  return {report->row, report->column};
}

void setUpScreen(ConsoleState& console, ConsoleFlags flags) {
  console.size = sizeOf(kStandardOutput);
  const CursorPosition start = startCursor(console, flags);
  console.display.emplace(kStandardOutput, console.size.columns);
  console.screen.emplace(*console.display, console.size, start, &waitForTonesToEnd);
}

// Standard output is not the console: the fit rule still uses the terminal's width, and
// clearScreen still clears the terminal, when there is one.
void setUpRedirectedOutput(ConsoleState& console, ConsoleFlags flags) {
  const int terminal = keepOpen(host::openControllingTerminal());
  if (terminal >= 0) {
    console.size = sizeOf(terminal);
    console.controllingTerminal.emplace(terminal, console.size.columns);
  } else {
    console.size = flags.input ? sizeOf(kStandardInput) : kSizeWithoutTerminal;
  }
  console.useRedirectedOutput(console.size.columns);
}

}  // namespace

void setUpConsole() {
  const ConsoleFlags flags{host::isTerminal(kStandardInput), host::isTerminal(kStandardOutput)};
  setConsoleFlags(flags);
  enterKeyModes(flags);
  ConsoleState& console = consoleState();
  if (flags.output) {
    setUpScreen(console, flags);
  } else {
    setUpRedirectedOutput(console, flags);
  }
  if (flags.input) console.keys = terminalKeys(kStandardInput);
}

}  // namespace qzx
