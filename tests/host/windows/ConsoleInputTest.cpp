// The console's input side on the process's own console: the key modes and their undo, key
// events written into the input buffer and read back as the terminal's bytes, and Ctrl-Break
// ignored for the run. Wine gives a process a console only on a terminal: ctest runs this
// program on a pseudo-terminal of its own, and elsewhere it skips.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/Signals.h"
#include "host/Terminal.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using test::hex;

constexpr int kStandardInput = 0;
constexpr DWORD kCooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

class ConsoleInput : public testing::Test {
 protected:
  void SetUp() override {
    input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode)) GTEST_SKIP() << "no console (not on a terminal)";
    ASSERT_TRUE(::SetConsoleMode(input, kCooked));
    ASSERT_TRUE(::GetConsoleMode(input, &cooked));
    ::FlushConsoleInputBuffer(input);
  }
  void TearDown() override {
    if (input != INVALID_HANDLE_VALUE) ::FlushConsoleInputBuffer(input);
  }

  DWORD mode() {
    DWORD now = 0;
    ::GetConsoleMode(input, &now);
    return now;
  }

  static INPUT_RECORD key(bool down, WORD virtualKey, wchar_t character, DWORD state = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
  }
  void type(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD cooked = 0;
};

TEST_F(ConsoleInput, KeyModesTurnOffProcessedLineAndEchoInputAndTheirUndoIsSafeTwice) {
  const std::function<void()> undo = host::enterKeyMode(kStandardInput);
  ASSERT_TRUE(undo);
  EXPECT_EQ(mode() & kCooked, 0u);
  // The console is held once: a second attempt changes nothing and has nothing to undo.
  EXPECT_FALSE(host::enterKeyMode(kStandardInput));
  host::giveKeyModesBack();  // the fault path
  EXPECT_EQ(mode(), cooked);
  host::takeKeyModesAgain();
  EXPECT_EQ(mode() & kCooked, 0u);
  undo();
  undo();
  EXPECT_EQ(mode(), cooked);
}

TEST_F(ConsoleInput, KeyEventsAreReadAsTheBytesOfATerminalAndReleasesAreSkipped) {
  const std::function<void()> undo = host::enterKeyMode(kStandardInput);
  type({key(true, VK_F1, 0), key(false, VK_F1, 0), key(true, 'A', L'a'), key(false, 'A', L'a'),
        key(true, 'C', L'\x03', LEFT_CTRL_PRESSED)});
  std::string bytes;
  for (int reads = 0; reads < 5 && bytes.size() < 5; ++reads) {
    const host::TerminalInput got = host::readTerminal(kStandardInput, 1s);
    ASSERT_EQ(got.status, host::TerminalInput::Bytes);
    bytes += got.bytes;
  }
  EXPECT_EQ(hex(bytes), hex("\x1BOPa\x03"));
  if (undo) undo();
}

TEST_F(ConsoleInput, AWaitWithoutKeysEndsAtItsLimitAndKeyReleasesDoNotEndIt) {
  const std::function<void()> undo = host::enterKeyMode(kStandardInput);
  type({key(false, 'A', L'a')});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(host::readTerminal(kStandardInput, 150ms).status, host::TerminalInput::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 140ms);
  type({key(true, 'A', L'a')});
  host::discardTerminalInput(kStandardInput);
  EXPECT_EQ(host::readTerminal(kStandardInput, 50ms).status, host::TerminalInput::TimedOut);
  if (undo) undo();
}

// Without the run's handler the console's default one would end this process. Wine sends no
// control events (it refuses to make one): there the test skips.
TEST_F(ConsoleInput, CtrlBreakNeverEndsTheRun) {
  const std::function<void()> undo = host::ignoreInterrupts();
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    undo();
    GTEST_SKIP() << "this console sends no control events";
  }
  ::Sleep(200);  // the handler runs on a thread of the console's own
  SUCCEED() << "still running";
  undo();
}

}  // namespace
}  // namespace qzx
