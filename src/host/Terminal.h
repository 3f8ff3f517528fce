#pragma once
// The terminal: its modes, its size, the cursor report, and reading and writing its bytes.
// A terminal is named by a number: on POSIX hosts its file descriptor (posix/Terminal.cpp,
// every termios, ioctl and tty call of the program), on Windows the console handle behind
// it (windows/Terminal.cpp, which carries the sequences below out on the screen buffer and
// gives the console's keys as the bytes an xterm sends).
//
// Every escape sequence the program sends to a terminal (ESC is byte 27, CSI is ESC [):
//   CSI row ; column H   cursor to the row and column (from 1); also ends a pending wrap
//   CSI row ; W H, CSI 1 J
//                        erase rows 1 to row: to the last column of that row, then erase
//                        from the start of the screen to the cursor
//   CSI m                normal attribute (light grey on black, the terminal's default)
//   CSI 1 ; 1 H, CSI M, CSI n ; 1 H, CSI L
//                        scroll rows 1 to n up by one, row n+1 and below untouched: delete
//                        row 1 (pulls every row below up), then insert a blank row at n
//                        (pushes the former row n+1 back down). No scroll region is set, so
//                        a run ended at any moment leaves none behind.
//   CSI 6 n              ask for the cursor position; the terminal answers CSI row ; col R
//   BEL (byte 7)         the terminal's bell
// Text is sent only as UTF-8 glyphs of code page 437, never as the bytes of a printed text.
// Nothing else is sent; in particular no mode is switched on the terminal itself.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qzx::host {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

struct CursorReport {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// Nothing when the size is unknown (not a terminal, or a size of zero).
std::optional<TerminalSize> terminalSize(int fd);

// Whether two descriptors are the same terminal device.
bool sameTerminal(int first, int second);

// Raw input for single keys: no line editing, no echo, no signals from keys (Ctrl-C is byte
// 3), no flow control, no CR to LF translation; output processing stays as it was. Gives
// back what puts the modes found back (safe to run twice), for the caller to run at every
// end; empty when the modes were left as they were.
[[nodiscard]] std::function<void()> enterKeyMode(int fd);

// For the signal handlers, async-signal-safe: the modes found put back on every terminal in
// key mode (a stop, a fault), and the key modes set again (the continue). Each acts only
// while this process's group has the terminal, and not once the end of the run has put the
// modes back for good.
void giveKeyModesBack() noexcept;
void takeKeyModesAgain() noexcept;

// The controlling terminal, or the terminal device of fd, opened for reading and writing,
// with what closes it again, for the caller to run at every end.
struct OpenedTerminal {
  int fd = -1;                  // -1 when there is none
  std::function<void()> close;  // empty when there is none
};
[[nodiscard]] OpenedTerminal openControllingTerminal();
[[nodiscard]] OpenedTerminal openTerminalOf(int fd);

// Writes all bytes (interrupted writes retried); a terminal that has gone away swallows them.
void writeTerminal(int fd, std::string_view bytes);

// Bytes that have arrived, waiting at most limit for the first (forever without a limit).
// A termination signal ends the wait early (Woken), so that the run can end in order.
struct TerminalInput {
  enum Status { Bytes, TimedOut, Woken, Ended } status = Ended;
  std::string bytes;
};
TerminalInput readTerminal(int fd, std::optional<std::chrono::milliseconds> limit);

// Discards every byte typed and not yet read.
void discardTerminalInput(int fd);

// Asks the terminal on outFd where its cursor is and waits at most limit for the answer on
// inFd. Bytes that arrive around the answer are keys typed ahead and are appended to
// typedAhead. Nothing when no answer came in time.
std::optional<CursorReport> queryCursor(int outFd, int inFd, std::chrono::milliseconds limit,
                                        std::string& typedAhead);

// Takes the first cursor report (CSI row ; column R) out of the bytes.
std::optional<CursorReport> takeCursorReport(std::string& bytes);

// The sequences listed above.
namespace vt {
inline constexpr std::string_view kNormalAttribute = "\x1B[m";
inline constexpr std::string_view kCursorQuery = "\x1B[6n";
inline constexpr std::string_view kBell = "\x07";
std::string cursorTo(int row, int column);
std::string scrollUp(int lastRow);
std::string eraseRows(int lastRow, int columns);
}  // namespace vt

}  // namespace qzx::host
