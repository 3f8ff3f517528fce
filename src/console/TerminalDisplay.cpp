/*
 * Collects control sequences and UTF-8 glyphs in one string that flush writes in a single call.
 * Cursor moves pass through moveTo, which skips a move when the tracked position already matches.
 * Whatever makes that position uncertain sets it to 0, 0, outside the columns counted from 1, so
 * the next move is written out.
 */
#include "console/TerminalDisplay.h"

#include "console/Cp437.h"
#include "host/Terminal.h"

namespace qzx {

TerminalDisplay::TerminalDisplay(int fd, int columns) : fd_(fd), columns_(columns) {}

// Blanks and glyphs are drawn in the normal attribute, whatever the terminal had before.
void TerminalDisplay::useNormalAttribute() {
  if (attributeSet_) return;
  pending_ += host::vt::kNormalAttribute;
  attributeSet_ = true;
}

void TerminalDisplay::moveTo(int row, int column) {
  useNormalAttribute();
  if (row == row_ && column == column_) return;
  pending_ += host::vt::cursorTo(row, column);
  row_ = row;
  column_ = column;
}

void TerminalDisplay::drawGlyph(int row, int column, Byte byte) {
  moveTo(row, column);
  pending_ += cp437Utf8(byte);
  // With 80 columns, a glyph in column 79 leaves the cursor known at 80, while one in column 80
  // leaves it unknown.
  if (column < columns_) {
    ++column_;
  } else {
    row_ = column_ = 0;
  }
}

void TerminalDisplay::scrollUp(int lastRow) {
  useNormalAttribute();
  pending_ += host::vt::scrollUp(lastRow);
  row_ = column_ = 0;
}

void TerminalDisplay::clearRows(int lastRow) {
  useNormalAttribute();
  pending_ += host::vt::eraseRows(lastRow, columns_);
  row_ = column_ = 0;
}

void TerminalDisplay::placeCursor(int row, int column) { moveTo(row, column); }

void TerminalDisplay::ringBell() { pending_ += host::vt::kBell; }

void TerminalDisplay::flush() {
  if (pending_.empty()) return;
  host::writeTerminal(fd_, pending_);
  pending_.clear();
}

}  // namespace qzx
