// The display's output drawn on a console screen buffer of the test's own, read back cell by
// cell: the glyphs as Unicode in the normal attribute, the text window scrolled with the rows
// below it kept, rows cleared. Wine gives a process a console only on a terminal: ctest runs
// this program on a pseudo-terminal of its own, and elsewhere it skips.
#include "host/windows/ConsoleScreen.h"

#include <gtest/gtest.h>

#include <string>

#include "host/Terminal.h"

namespace qzx {
namespace {

constexpr SHORT kColumns = 20;
constexpr SHORT kRows = 6;
constexpr WORD kNormal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD kOther = FOREGROUND_BLUE | BACKGROUND_RED | FOREGROUND_INTENSITY;

class ConsoleScreen : public testing::Test {
 protected:
  void SetUp() override {
    screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console (not on a terminal)";
    const SMALL_RECT window{0, 0, kColumns - 1, kRows - 1};
    ASSERT_TRUE(::SetConsoleWindowInfo(screen, TRUE, &window));
    ::SetConsoleScreenBufferSize(screen, COORD{kColumns, kRows});
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &info));
    ASSERT_EQ(info.srWindow.Right - info.srWindow.Left + 1, kColumns);
    ASSERT_EQ(info.srWindow.Bottom - info.srWindow.Top + 1, kRows);
    top = info.srWindow.Top;
    // Every row starts as "row N" in another attribute, so that what changes shows.
    for (SHORT row = 0; row < kRows; ++row) {
      const std::wstring text = L"row " + std::to_wstring(row + 1);
      DWORD done = 0;
      const COORD start{0, static_cast<SHORT>(top + row)};
      ::FillConsoleOutputCharacterW(screen, L'.', kColumns, start, &done);
      ::WriteConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), start,
                                     &done);
      ::FillConsoleOutputAttribute(screen, kOther, kColumns, start, &done);
    }
    ::SetConsoleTextAttribute(screen, kOther);
  }
  void TearDown() override {
    if (screen != INVALID_HANDLE_VALUE) ::CloseHandle(screen);
  }

  // Row from 1, its characters up to the first blank or dot run.
  std::wstring rowText(int row) {
    std::wstring cells(kColumns, L'\0');
    DWORD done = 0;
    ::ReadConsoleOutputCharacterW(screen, cells.data(), kColumns,
                                  COORD{0, static_cast<SHORT>(top + row - 1)}, &done);
    return cells;
  }
  WORD attributeAt(int row, int column) {
    WORD attribute = 0;
    DWORD done = 0;
    ::ReadConsoleOutputAttribute(
        screen, &attribute, 1,
        COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(top + row - 1)}, &done);
    return attribute;
  }
  static std::wstring filled(std::wstring start, wchar_t rest = L'.') {
    start.resize(kColumns, rest);
    return start;
  }

  HANDLE screen = INVALID_HANDLE_VALUE;
  SHORT top = 0;
};

TEST_F(ConsoleScreen, GlyphsAreWrittenAsUnicodeAtTheCursorInTheNormalAttribute) {
  // A, a smiling face (byte 1) and a box corner (byte 201) of code page 437, as UTF-8.
  host::drawOnConsole(screen, std::string{host::vt::kNormalAttribute} + host::vt::cursorTo(2, 8) +
                                  "A\xE2\x98\xBA\xE2\x95\x94");
  EXPECT_EQ(rowText(2), filled(L"row 2..A\x263A\x2554"));
  EXPECT_EQ(attributeAt(2, 8), kNormal);
  EXPECT_EQ(attributeAt(2, 10), kNormal);
  EXPECT_EQ(attributeAt(2, 11), kOther);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(screen, &info);
  EXPECT_EQ(info.dwCursorPosition.X, 10);
  EXPECT_EQ(info.dwCursorPosition.Y, top + 1);
}

TEST_F(ConsoleScreen, ScrollingMovesTheTextWindowUpAndKeepsTheRowsBelow) {
  host::drawOnConsole(screen, host::vt::scrollUp(kRows - 2));
  EXPECT_EQ(rowText(1), filled(L"row 2"));
  EXPECT_EQ(rowText(3), filled(L"row 4"));
  EXPECT_EQ(rowText(4), filled(L"", L' '));
  EXPECT_EQ(attributeAt(4, 1), kNormal);
  EXPECT_EQ(rowText(5), filled(L"row 5"));
  EXPECT_EQ(rowText(6), filled(L"row 6"));
}

TEST_F(ConsoleScreen, ClearingRowsBlanksThemWholeAndNoOthers) {
  host::drawOnConsole(screen, host::vt::eraseRows(kRows - 1, kColumns));
  for (int row = 1; row < kRows; ++row) {
    EXPECT_EQ(rowText(row), filled(L"", L' ')) << row;
    EXPECT_EQ(attributeAt(row, kColumns), kNormal) << row;
  }
  EXPECT_EQ(rowText(kRows), filled(L"row 6"));
}

}  // namespace
}  // namespace qzx
