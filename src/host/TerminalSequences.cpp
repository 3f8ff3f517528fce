// The terminal's bytes that need no operating system: the escape sequences the program
// sends and the cursor report it reads, on every host.
#include <string>

#include "host/Terminal.h"

namespace qzx::host {
namespace {

constexpr char kEscape = '\x1B';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number at bytes[at], advancing at; nothing without digits.
std::optional<int> numberAt(const std::string& bytes, std::size_t& at) {
  const std::size_t start = at;
  int value = 0;
  while (at < bytes.size() && isDigit(bytes[at]) && at - start < 5) {
    value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CursorReport> takeCursorReport(std::string& bytes) {
  for (std::size_t start = bytes.find(kEscape); start != std::string::npos;
       start = bytes.find(kEscape, start + 1)) {
    std::size_t at = start + 1;
    if (at >= bytes.size() || bytes[at] != '[') continue;
    ++at;
    const auto row = numberAt(bytes, at);
    if (!row || at >= bytes.size() || bytes[at] != ';') continue;
    ++at;
    const auto column = numberAt(bytes, at);
    if (!column || at >= bytes.size() || bytes[at] != 'R') continue;
    bytes.erase(start, at + 1 - start);
    return CursorReport{*row, *column};
  }
  return std::nullopt;
}

namespace vt {

std::string cursorTo(int row, int column) {
  return "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string scrollUp(int lastRow) {
  return cursorTo(1, 1) + "\x1B[M" + cursorTo(lastRow, 1) + "\x1B[L";
}

std::string eraseRows(int lastRow, int columns) { return cursorTo(lastRow, columns) + "\x1B[1J"; }

}  // namespace vt

}  // namespace qzx::host
