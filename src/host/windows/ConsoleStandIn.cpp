// TEMPORARY, until the Windows console side of the host lands: standard input and output as
// bytes (never a console, so the dialogue runs as with redirected streams), no signals, no
// terminal, no speaker, and the clock, thread and wait of the C++ library. It lets the whole
// program be built and its file side be run under Wine; the console side replaces it.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/Clock.h"
#include "host/Signals.h"
#include "host/Sound.h"
#include "host/StandardStreams.h"
#include "host/Terminal.h"
#include "host/Thread.h"

namespace qzx::host {
namespace {

std::vector<std::string> arguments;

class SteadyClock final : public Clock {
 public:
  Instant now() override {
    return std::chrono::duration_cast<Instant>(MonotonicClock::now().time_since_epoch());
  }
};

}  // namespace

void openClosedStandardHandles() {}
bool isTerminal(int) { return false; }

void writeStandardOutput(std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

std::optional<unsigned char> readStandardInputByte() {
  unsigned char byte = 0;
  DWORD got = 0;
  if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) || got == 0) {
    return std::nullopt;
  }
  return byte;
}

void setCommandArguments(int argc, const char* const* argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}
const std::vector<std::string>& commandArguments() { return arguments; }

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::function<void()> ignoreInterrupts() {
  return [] {};
}
std::function<void()> ignoreFileSizeLimit() {
  return [] {};
}
std::function<void()> catchTerminationSignals() {
  return [] {};
}
std::function<void()> catchFaultSignals() {
  return [] {};
}
std::function<void()> catchStopSignals() {
  return [] {};
}
void allowFaultSignals(sigset_t*) {}
int terminationWakeDescriptor() { return -1; }
void endBySignal(int) { ::ExitProcess(EXIT_FAILURE); }

std::optional<TerminalSize> terminalSize(int) { return std::nullopt; }
bool sameTerminal(int, int) { return false; }
std::function<void()> enterKeyMode(int) { return {}; }
void giveKeyModesBack() noexcept {}
void takeKeyModesAgain() noexcept {}
OpenedTerminal openControllingTerminal() { return {}; }
OpenedTerminal openTerminalOf(int) { return {}; }
void writeTerminal(int, std::string_view) {}
TerminalInput readTerminal(int, std::optional<std::chrono::milliseconds>) { return {}; }
void discardTerminalInput(int) {}
std::optional<CursorReport> queryCursor(int, int, std::chrono::milliseconds, std::string&) {
  return std::nullopt;
}
// Never drawn: without a terminal the screen is redirected output.
namespace vt {
std::string cursorTo(int, int) { return {}; }
std::string scrollUp(int) { return {}; }
std::string eraseRows(int, int) { return {}; }
}  // namespace vt

void pauseFor(std::chrono::nanoseconds span) { std::this_thread::sleep_for(span); }
Clock& monotonicClock() {
  static SteadyClock clock;
  return clock;
}

struct Thread::State {
  std::thread thread;
};
Thread::Thread() : state_(std::make_unique<State>()) {}
Thread::~Thread() { join(); }
bool Thread::start(std::function<void()> routine) {
  if (running()) return false;
  try {
    state_->thread = std::thread(std::move(routine));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
bool Thread::running() const { return state_->thread.joinable(); }
void Thread::join() {
  if (state_->thread.joinable()) state_->thread.join();
}

std::unique_ptr<Speaker> openPcSpeaker() { return nullptr; }
std::unique_ptr<Speaker> openAlsaSpeaker() { return nullptr; }

}  // namespace qzx::host
