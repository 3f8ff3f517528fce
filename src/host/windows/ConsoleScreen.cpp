/*
 * Splits the output bytes into steps and carries them out in order on the screen buffer. Each step
 * reads the buffer's state first, then turns window-relative positions into buffer coordinates.
 * Row deletion and insertion share one scroll routine, told apart by the sign of the shift.
 */
#include "host/windows/ConsoleScreen.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/windows/ConsoleSequences.h"

namespace qzx::host {
namespace {

constexpr WORD kNormalAttribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

SHORT clampTo(int value, SHORT low, SHORT high) {
  return static_cast<SHORT>(std::clamp(value, static_cast<int>(low), static_cast<int>(high)));
}

void fillRows(HANDLE out, const SMALL_RECT& window, SHORT first, SHORT last) {
  const auto width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT row = first; row <= last; ++row) {
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(out, L' ', width, COORD{window.Left, row}, &done);
    ::FillConsoleOutputAttribute(out, kNormalAttribute, width, COORD{window.Left, row}, &done);
  }
}

// Rows from the cursor's row to the window's bottom move by shift (up when negative); the
// rows they leave become blank in the normal attribute.
void shiftRows(HANDLE out, const SMALL_RECT& window, SHORT row, int shift) {
  // With the cursor on row 20 and the bottom at 24, span is 5. A shift of -2 copies rows 22 to 24
  // up to 20 and blanks 23 and 24; a shift of 2 copies rows 20 to 22 down to 22 and blanks 20 and
  // 21.
  const int span = window.Bottom - row + 1;
  // No row would survive such a shift, and the source rectangle below would be empty or inverted.
  if (std::abs(shift) >= span) {
    fillRows(out, window, row, window.Bottom);
    return;
  }
  // The clip keeps rows above the cursor and cells outside the window untouched.
  const SMALL_RECT clip{window.Left, row, window.Right, window.Bottom};
  const SMALL_RECT source =
      shift < 0
          ? SMALL_RECT{window.Left, static_cast<SHORT>(row - shift), window.Right, window.Bottom}
          : SMALL_RECT{window.Left, row, window.Right, static_cast<SHORT>(window.Bottom - shift)};
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = kNormalAttribute;
  ::ScrollConsoleScreenBufferW(out, &source, &clip,
                               COORD{window.Left, static_cast<SHORT>(source.Top + shift)}, &blank);
}

void eraseToCursor(HANDLE out, const SMALL_RECT& window, COORD cursor) {
  if (cursor.Y > window.Top) fillRows(out, window, window.Top, static_cast<SHORT>(cursor.Y - 1));
  // The cursor's own cell counts: column 4 in a window starting at 0 gives 5 cells.
  const auto cells = static_cast<DWORD>(cursor.X - window.Left + 1);
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(out, L' ', cells, COORD{window.Left, cursor.Y}, &done);
  ::FillConsoleOutputAttribute(out, kNormalAttribute, cells, COORD{window.Left, cursor.Y}, &done);
}

void writeText(HANDLE out, std::string_view utf8) {
  const int length = static_cast<int>(utf8.size());
  // This first call only counts the UTF-16 units; empty text or a failure gives 0 and writes
  // nothing.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (units <= 0) return;
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), units);
  DWORD written = 0;
  ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void carryOut(HANDLE out, const ConsoleStep& step) {
  // Read anew for each step, since the one before may have moved the cursor or scrolled the
  // window.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) return;
  const SMALL_RECT& window = info.srWindow;
  switch (step.kind) {
    case ConsoleStep::Text: writeText(out, step.text); break;
    // Steps count from 1 within the window: with its top at buffer row 100, row 1 is buffer row
    // 100. Positions outside stop at the edge.
    case ConsoleStep::CursorTo:
      ::SetConsoleCursorPosition(
          out, COORD{clampTo(window.Left + step.column - 1, window.Left, window.Right),
                     clampTo(window.Top + step.row - 1, window.Top, window.Bottom)});
      break;
    case ConsoleStep::NormalAttribute: ::SetConsoleTextAttribute(out, kNormalAttribute); break;
    case ConsoleStep::DeleteRows:
      shiftRows(out, window, info.dwCursorPosition.Y, -step.count);
      break;
    case ConsoleStep::InsertRows:
      shiftRows(out, window, info.dwCursorPosition.Y, step.count);
      break;
    case ConsoleStep::EraseToCursor: eraseToCursor(out, window, info.dwCursorPosition); break;
    case ConsoleStep::Bell: writeText(out, "\a"); break;
  }
}

}  // namespace

void drawOnConsole(HANDLE screen, std::string_view bytes) {
  for (const ConsoleStep& step : consoleStepsOf(bytes)) carryOut(screen, step);
}

}  // namespace qzx::host
