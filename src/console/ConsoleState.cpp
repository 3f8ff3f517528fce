/*
 * Holds the run's one console state and picks where output goes: the screen if present, else the
 * redirected output, made on first need. Terminal keys are read through a KeySource.
 */
#include "console/ConsoleState.h"

#include "failure/RaiseError.h"
#include "host/StandardStreams.h"
#include "host/Terminal.h"

namespace qzx {
namespace {

constexpr int kColumnsWithoutTerminal = 80;

void writeStandardOutput(std::string_view bytes, void*) { host::writeStandardOutput(bytes); }

class TerminalKeys final : public KeySource {
 public:
  explicit TerminalKeys(int fd) : fd_(fd) {}

  // A termination signal during the wait ends the run here, in order.
  std::optional<std::string> read(std::optional<std::chrono::milliseconds> limit) override {
    for (;;) {
      host::TerminalInput input = host::readTerminal(fd_, limit);
      switch (input.status) {
        case host::TerminalInput::Bytes: return std::move(input.bytes);
        // An empty string means the time ran out; nullopt means the input has ended.
        case host::TerminalInput::TimedOut: return std::string{};
        // If the run goes on, the next read waits the full limit again, not what was left of it.
        case host::TerminalInput::Woken: endRunIfSignalled(); continue;
        case host::TerminalInput::Ended: endRunIfSignalled(); return std::nullopt;
      }
    }
  }

  void discardTypeAhead() override { host::discardTerminalInput(fd_); }

 private:
  int fd_;
};

ConsoleState& freshState() {
  static ConsoleState state;
  return state;
}

}  // namespace

OutputSink& ConsoleState::sink() {
  if (screen) return *screen;
  if (!redirected) useRedirectedOutput(kColumnsWithoutTerminal);
  return *redirected;
}

void ConsoleState::useRedirectedOutput(int width) {
  // This destroys any earlier RedirectedOutput, so a reference to it from sink() must not be kept
  // across the call.
  redirected.emplace(width, &writeStandardOutput, nullptr);
}

ConsoleState& consoleState() { return freshState(); }

std::unique_ptr<KeySource> terminalKeys(int fd) { return std::make_unique<TerminalKeys>(fd); }

}  // namespace qzx
