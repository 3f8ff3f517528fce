// The terminal layer: the cursor report, the key modes and their restore, and the retries of
// interrupted calls, on a real pseudo-terminal or with the calls replaced.
#include "host/Terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "host/posix/TerminalCalls.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using test::hex;

TEST(Terminal_CursorReport, IsTakenOutOfTheBytesAroundIt) {
  struct Case {
    std::string bytes;
    std::optional<host::CursorReport> report;
    std::string left;
  };
  const Case cases[] = {
      {"\x1B[12;40R", host::CursorReport{12, 40}, ""},
      {"a\x1B[A\x1B[3;7Rb", host::CursorReport{3, 7}, "a\x1B[Ab"},
      {"\x1B[1;5A", std::nullopt, "\x1B[1;5A"},
      {"\x1B[12R", std::nullopt, "\x1B[12R"},
      {"\x1B[12;4", std::nullopt, "\x1B[12;4"},  // not all there yet
  };
  for (Case c : cases) {
    const std::string before = c.bytes;
    EXPECT_EQ(host::takeCursorReport(c.bytes), c.report) << hex(before);
    EXPECT_EQ(hex(c.bytes), hex(c.left)) << hex(before);
  }
}

class Terminal_PseudoTerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }
  std::string readMaster() {
    std::string out;
    char buffer[256];
    pollfd entry{master, POLLIN, 0};
    // Reading ends once 50 ms pass without a byte, so output that arrives in pieces is still
    // gathered whole.
    while (::poll(&entry, 1, 50) == 1) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }
  int master = -1;
  int slave = -1;
};

TEST_F(Terminal_PseudoTerminal, CursorQueryKeepsKeysTypedAroundTheAnswer) {
  ASSERT_EQ(::write(master, "x\x1B[7;12Ry", 9), 9);
  std::string typedAhead;
  EXPECT_EQ(host::queryCursor(slave, slave, 150ms, typedAhead), (host::CursorReport{7, 12}));
  EXPECT_EQ(hex(readMaster()), hex("\x1B[6n"));
  pollfd entry{slave, POLLIN, 0};
  while (::poll(&entry, 1, 20) == 1) {  // y may come after the answer was taken
    char c = 0;
    if (::read(slave, &c, 1) == 1) typedAhead += c;
  }
  EXPECT_EQ(typedAhead, "xy");
}

TEST_F(Terminal_PseudoTerminal, CursorQueryWithoutAnswerGivesUpAfterTheLimit) {
  ASSERT_EQ(::write(master, "k", 1), 1);
  std::string typedAhead;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(host::queryCursor(slave, slave, 100ms, typedAhead), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(typedAhead, "k");
}

TEST_F(Terminal_PseudoTerminal, KeyModesAreUndoneByTheirUndoEvenTwice) {
  termios cooked{};
  ::tcgetattr(slave, &cooked);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  ::tcsetattr(slave, TCSANOW, &cooked);
  ::tcgetattr(slave, &cooked);

  const std::function<void()> undo = host::enterKeyMode(slave);
  ASSERT_TRUE(undo);
  termios keys{};
  ::tcgetattr(slave, &keys);
  EXPECT_EQ(keys.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(keys.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(keys.c_oflag, cooked.c_oflag);  // output processing untouched
  EXPECT_EQ(keys.c_cc[VMIN], 1);

  undo();
  undo();
  termios after{};
  ::tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
}

TEST_F(Terminal_PseudoTerminal, SizeIsThatOfTheTerminalAndUnknownWhenZero) {
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ::ioctl(slave, TIOCSWINSZ, &size);
  const auto found = host::terminalSize(slave);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->columns, 100);
  EXPECT_EQ(found->rows, 30);
  size = {};
  ::ioctl(slave, TIOCSWINSZ, &size);
  EXPECT_FALSE(host::terminalSize(slave));
}

// Interrupted and short calls, with the calls replaced.
class Terminal_ReplacedCalls : public testing::Test {
 protected:
  // The replacement outlasts the test object, so the host's own calls are put back even when an
  // assertion ends a test early.
  void TearDown() override { host::useTerminalCalls(host::hostTerminalCalls()); }
  // The host's calls with the test's in their place, from here on.
  host::TerminalCalls calls = host::hostTerminalCalls();
  void useThem() { host::useTerminalCalls(calls); }
};

// The replaced calls capture nothing, so they count and collect in these two globals; a test that
// uses them resets them first.
int interruptions = 0;
std::string written;

TEST_F(Terminal_ReplacedCalls, InterruptedReadAndPollAreRetried) {
  interruptions = 0;
  calls.poll = [](pollfd* fds, unsigned long, int) {
    if (interruptions++ == 0) {
      errno = EINTR;
      return -1;
    }
    fds[0].revents = POLLIN;
    return 1;
  };
  calls.read = [](int, void* buffer, unsigned long) -> long {
    if (interruptions++ == 2) {
      errno = EINTR;
      return -1;
    }
    *static_cast<char*>(buffer) = 'k';
    return 1;
  };
  useThem();
  const host::TerminalInput input = host::readTerminal(0, 1s);
  EXPECT_EQ(input.status, host::TerminalInput::Bytes);
  EXPECT_EQ(input.bytes, "k");
  EXPECT_EQ(interruptions, 4);
}

TEST_F(Terminal_ReplacedCalls, ShortAndInterruptedWritesStillWriteEverything) {
  interruptions = 0;
  written.clear();
  calls.write = [](int, const void* bytes, unsigned long count) -> long {
    if (interruptions++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    const unsigned long some = count > 3 ? 3 : count;
    written.append(static_cast<const char*>(bytes), some);
    return static_cast<long>(some);
  };
  useThem();
  host::writeTerminal(1, "\x1B[1;1Hhello");
  EXPECT_EQ(hex(written), hex("\x1B[1;1Hhello"));
}

TEST_F(Terminal_ReplacedCalls, EndedInputIsReported) {
  calls.poll = [](pollfd* fds, unsigned long, int) {
    fds[0].revents = POLLHUP;
    return 1;
  };
  calls.read = [](int, void*, unsigned long) -> long { return 0; };
  useThem();
  EXPECT_EQ(host::readTerminal(0, std::nullopt).status, host::TerminalInput::Ended);
}

}  // namespace
}  // namespace qzx
