// The terminal on Windows: the console of the process, through the console API. Keys come as
// input records and leave here as the bytes an xterm sends (ConsoleKeys); the program's
// terminal output is drawn on the screen buffer (ConsoleScreen); the cursor and the size are
// read from the screen buffer.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "host/Terminal.h"
#include "host/windows/ConsoleHandles.h"
#include "host/windows/ConsoleKeys.h"
#include "host/windows/ConsoleScreen.h"
#include "host/windows/Termination.h"

namespace qzx::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kRecordsAtOnce = 64;

// The console input modes found, for the ends that must give them back: the end of the run
// (its restore) and a fault (from the unhandled-exception filter, on whichever thread met it).
struct KeyModeConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD found = 0;
  DWORD keys = 0;
  std::atomic<bool> held{false};
};
std::array<KeyModeConsole, 1> keyModeConsoles;  // a process has one console

bool isInputBuffer(HANDLE handle) {
  DWORD events = 0;
  return ::GetNumberOfConsoleInputEvents(handle, &events) != 0;
}

// Key events of the console as the bytes of a terminal. Main routine only.
ConsoleKeyBytes keyBytes;

std::string bytesOf(const INPUT_RECORD* records, DWORD count) {
  std::string bytes;
  for (DWORD i = 0; i < count; ++i) {
    if (records[i].EventType == KEY_EVENT) bytes += keyBytes.bytesOf(records[i].Event.KeyEvent);
  }
  return bytes;
}

DWORD millisecondsUntil(std::optional<Clock::time_point> deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

OpenedTerminal withItsClose(int terminal) {
  if (terminal < 0) return {};
  return {terminal, [terminal] { closeConsole(terminal); }};
}

}  // namespace

std::optional<TerminalSize> terminalSize(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(handleOf(fd), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return TerminalSize{columns, rows};
}

// A process has at most one console.
bool sameTerminal(int first, int second) {
  return isConsole(handleOf(first)) && isConsole(handleOf(second));
}

// Processed input off, so that Ctrl-C is a key; line and echo input off, so that each key
// comes at once and unseen; keys as events, not as virtual-terminal sequences. The screen
// buffer of an output handle has no key modes.
std::function<void()> enterKeyMode(int fd) {
  const HANDLE input = handleOf(fd);
  KeyModeConsole& console = keyModeConsoles.front();
  DWORD found = 0;
  if (console.held.load() || !isInputBuffer(input) || !::GetConsoleMode(input, &found)) {
    return {};
  }
  const DWORD keys = (found | ENABLE_EXTENDED_FLAGS) &
                     ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                         ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  console.input = input;
  console.found = found;
  console.keys = keys;
  console.held.store(true);
  if (!::SetConsoleMode(input, keys)) {
    console.held.store(false);
    return {};
  }
  return [input, found, &console] {
    console.held.store(false);
    ::SetConsoleMode(input, found);
  };
}

void giveKeyModesBack() noexcept {
  for (const KeyModeConsole& console : keyModeConsoles) {
    if (console.held.load()) ::SetConsoleMode(console.input, console.found);
  }
}

void takeKeyModesAgain() noexcept {
  for (const KeyModeConsole& console : keyModeConsoles) {
    if (console.held.load()) ::SetConsoleMode(console.input, console.keys);
  }
}

OpenedTerminal openControllingTerminal() { return withItsClose(openConsole(L"CONOUT$")); }

// The cursor is read from the screen buffer, not answered on the input: the input is the
// console's own whichever handle asks.
OpenedTerminal openTerminalOf(int fd) {
  if (!isConsole(handleOf(fd))) return {};
  return withItsClose(openConsole(L"CONIN$"));
}

void writeTerminal(int fd, std::string_view bytes) { drawOnConsole(handleOf(fd), bytes); }

TerminalInput readTerminal(int fd, std::optional<std::chrono::milliseconds> limit) {
  const HANDLE input = handleOf(fd);
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  for (;;) {
    const HANDLE wake = terminationWakeEvent();
    const std::array waits{input, wake};
    const DWORD count = wake == nullptr ? 1 : 2;
    const DWORD ready =
        ::WaitForMultipleObjects(count, waits.data(), FALSE, millisecondsUntil(deadline));
    if (ready == WAIT_TIMEOUT) return {TerminalInput::TimedOut, {}};
    if (ready == WAIT_OBJECT_0 + 1) return {TerminalInput::Woken, {}};
    if (ready != WAIT_OBJECT_0) return {TerminalInput::Ended, {}};
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(input, &waiting)) return {TerminalInput::Ended, {}};
    if (waiting == 0) continue;
    std::array<INPUT_RECORD, kRecordsAtOnce> records{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, records.data(), std::min(waiting, kRecordsAtOnce), &got)) {
      return {TerminalInput::Ended, {}};
    }
    // Key releases, focus and mouse events give no bytes: the wait goes on.
    std::string bytes = bytesOf(records.data(), got);
    if (!bytes.empty()) return {TerminalInput::Bytes, std::move(bytes)};
  }
}

void discardTerminalInput(int fd) { ::FlushConsoleInputBuffer(handleOf(fd)); }

std::optional<CursorReport> queryCursor(int outFd, int, std::chrono::milliseconds, std::string&) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(handleOf(outFd), &info)) return std::nullopt;
  return CursorReport{info.dwCursorPosition.Y - info.srWindow.Top + 1,
                      info.dwCursorPosition.X - info.srWindow.Left + 1};
}

}  // namespace qzx::host
