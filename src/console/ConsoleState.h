#pragma once
// The run's console, chosen once at start-up: where printed texts go (the screen model on
// the terminal, or the redirected standard output), the terminal that clearScreen acts on,
// and where keys come from. Main routine only: the tone player never touches it.
#include <memory>
#include <optional>

#include "console/KeyDecoder.h"
#include "console/KeyReading.h"
#include "console/RedirectedOutput.h"
#include "console/ScreenModel.h"
#include "console/TerminalDisplay.h"

namespace qzx {

struct ConsoleState {
  ScreenSize size;
  // Standard output is the console: the screen rules on the terminal.
  std::optional<TerminalDisplay> display;
  std::optional<ScreenModel> screen;
  // Standard output is not the console: its bytes, and the controlling terminal if any.
  std::optional<RedirectedOutput> redirected;
  std::optional<TerminalDisplay> controllingTerminal;
  // Standard input is the console: its bytes through the key decoder.
  std::unique_ptr<KeySource> keys;
  KeyDecoder decoder;

  OutputSink& sink();
  void useRedirectedOutput(int width);  // the standard output, with the fit rule at this width
};

// Before start-up (in tests) the console is a redirected standard output 80 columns wide.
ConsoleState& consoleState();

// Keys from a terminal descriptor.
std::unique_ptr<KeySource> terminalKeys(int fd);

}  // namespace qzx
