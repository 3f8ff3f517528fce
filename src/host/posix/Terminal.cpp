#include "host/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "failure/Termination.h"
#include "host/posix/SignalWake.h"
#include "host/posix/TerminalCalls.h"

namespace qzx::host {
namespace {

int realGetSize(int fd, winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); }
long realRead(int fd, void* buffer, unsigned long count) { return ::read(fd, buffer, count); }
long realWrite(int fd, const void* buffer, unsigned long count) {
  return ::write(fd, buffer, count);
}
int realPoll(pollfd* fds, unsigned long count, int timeout) { return ::poll(fds, count, timeout); }
int realFlushInput(int fd) { return ::tcflush(fd, TCIFLUSH); }

constexpr TerminalCalls kRealCalls{&::tcgetattr, &::tcsetattr, &realGetSize, &realRead,
                                   &realWrite,   &realPoll,    &realFlushInput};
TerminalCalls calls = kRealCalls;  // main routine only

constexpr std::size_t kReadChunk = 256;

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class Ready { Input, TimedOut, Woken };

// Waits until fd has a byte, the deadline passes, or a termination signal asks the run to
// end (its wake descriptor becomes readable).
Ready waitForInput(int fd, std::optional<Clock::time_point> deadline) {
  for (;;) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {terminationWakeDescriptor(), POLLIN, 0}};
    const int timeout = deadline ? millisecondsUntil(*deadline) : -1;
    const int ready = calls.poll(entries, 2, timeout);
    if (ready < 0 && errno == EINTR) {
      if (terminationSignal() != 0) return Ready::Woken;
      continue;
    }
    if (ready == 0) return Ready::TimedOut;
    if (ready > 0 && (entries[1].revents & POLLIN)) return Ready::Woken;
    return Ready::Input;  // an error shows up at the read
  }
}

// The close runs once however often it is called: a second close could take a descriptor
// that has been opened again since.
OpenedTerminal withItsClose(int fd) {
  if (fd < 0) return {};
  auto open = std::make_shared<bool>(true);
  return {fd, [fd, open] {
            if (*open) ::close(fd);
            *open = false;
          }};
}

// The terminals in key mode, for the signal handlers that give the user's modes back while the
// process is stopped or before it dies. Written by the main routine, read by handlers that
// can interrupt it at any point: an entry is complete before it is held, and it is no longer
// held before the modes found are put back for good.
struct KeyModeTerminal {
  int fd = -1;
  termios found{};
  termios keys{};
  std::atomic<bool> held{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);
std::array<KeyModeTerminal, 2> keyModeTerminals;  // standard input and output at most

// Only the process group that has the terminal may set its modes: one in the background
// would change them under the job that the user is working with.
bool holdsTheTerminal(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

void setModesFromHandler(const termios KeyModeTerminal::*modes) {
  for (const KeyModeTerminal& terminal : keyModeTerminals) {
    if (!terminal.held.load() || !holdsTheTerminal(terminal.fd)) continue;
    while (::tcsetattr(terminal.fd, TCSANOW, &(terminal.*modes)) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace

const TerminalCalls& hostTerminalCalls() { return kRealCalls; }
void useTerminalCalls(const TerminalCalls& replacement) { calls = replacement; }

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (calls.getSize(fd, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

bool sameTerminal(int first, int second) {
  struct stat a {};
  struct stat b {};
  if (::fstat(first, &a) != 0 || ::fstat(second, &b) != 0) return false;
  return S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev;
}

std::function<void()> enterKeyMode(int fd) {
  const auto free = std::find_if(keyModeTerminals.begin(), keyModeTerminals.end(),
                                 [](const KeyModeTerminal& entry) { return !entry.held.load(); });
  termios found{};
  if (free == keyModeTerminals.end() || calls.getModes(fd, &found) != 0) return {};
  termios keys = found;
  keys.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  // Held before the change: a stop that comes while the modes are being set gives the
  // user's modes back all the same.
  KeyModeTerminal& terminal = *free;
  terminal.fd = fd;
  terminal.found = found;
  terminal.keys = keys;
  terminal.held.store(true);
  int result = 0;
  do {
    result = calls.setModes(fd, TCSANOW, &keys);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    terminal.held.store(false);
    return {};
  }
  // No longer held before the modes go back: a stop or a fault from then on leaves them be.
  return [fd, found, &terminal] {
    terminal.held.store(false);
    while (calls.setModes(fd, TCSANOW, &found) != 0 && errno == EINTR) {
    }
  };
}

void giveKeyModesBack() noexcept { setModesFromHandler(&KeyModeTerminal::found); }

void takeKeyModesAgain() noexcept { setModesFromHandler(&KeyModeTerminal::keys); }

OpenedTerminal openControllingTerminal() {
  return withItsClose(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

OpenedTerminal openTerminalOf(int fd) {
  const char* name = ::ttyname(fd);
  if (name == nullptr) return {};
  return withItsClose(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

void writeTerminal(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long written = calls.write(fd, bytes.data(), bytes.size());
    // A terminal stopped by flow control blocks the write; a termination signal ends it.
    if (written < 0 && errno == EINTR && terminationSignal() == 0) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

TerminalInput readTerminal(int fd, std::optional<std::chrono::milliseconds> limit) {
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  switch (waitForInput(fd, deadline)) {
    case Ready::TimedOut: return {TerminalInput::TimedOut, {}};
    case Ready::Woken: return {TerminalInput::Woken, {}};
    case Ready::Input: break;
  }
  for (;;) {
    char buffer[kReadChunk];
    const long got = calls.read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {TerminalInput::Ended, {}};
    return {TerminalInput::Bytes, std::string(buffer, static_cast<std::size_t>(got))};
  }
}

void discardTerminalInput(int fd) { calls.flushInput(fd); }

std::optional<CursorReport> queryCursor(int outFd, int inFd, std::chrono::milliseconds limit,
                                        std::string& typedAhead) {
  writeTerminal(outFd, vt::kCursorQuery);
  const Clock::time_point deadline = Clock::now() + limit;
  std::string arrived;
  for (;;) {
    if (auto report = takeCursorReport(arrived)) {
      typedAhead += arrived;
      return report;
    }
    const auto left = std::chrono::milliseconds{millisecondsUntil(deadline)};
    const TerminalInput input = left.count() > 0 ? readTerminal(inFd, left) : TerminalInput{};
    if (input.status != TerminalInput::Bytes) break;
    arrived += input.bytes;
  }
  typedAhead += arrived;
  return std::nullopt;
}

}  // namespace qzx::host
