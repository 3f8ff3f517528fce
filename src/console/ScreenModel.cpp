/*
 * Turns bytes into cursor moves and display calls, keeping the cursor in rows 1 to H-1. A glyph in
 * the last column leaves the cursor one past the width; the next glyph carries out the wrap, while
 * finish shows the cursor in the last column. Output passes beforeOutput first, which settles a
 * scroll owed since construction. What is drawn is flushed at finish, and also before a bell.
 */
#include "console/ScreenModel.h"

#include <algorithm>
#include <cassert>

namespace qzx {
namespace {

// The screen commands among the bytes below 32; every other byte is drawn as its glyph.
enum ScreenCommand : Byte {
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kClearWindow = 12,
  kCarriageReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

constexpr int kTabWidth = 8;
constexpr int kSmallestRows = 2;  // a text window of one row and row H
constexpr int kSmallestColumns = 1;

ScreenSize usable(ScreenSize size) {
  return {std::max(size.columns, kSmallestColumns), std::max(size.rows, kSmallestRows)};
}

}  // namespace

ScreenModel::ScreenModel(Display& display, ScreenSize size, CursorPosition start,
                         BellWait bellWait)
    : display_(display), size_(usable(size)), cursor_(start), bellWait_(bellWait) {
  cursor_.row = std::max(cursor_.row, 1);
  cursor_.column = std::clamp(cursor_.column, 1, size_.columns);
  // With 25 rows, a start on row 25 becomes row 24 and owes one scroll.
  if (cursor_.row >= size_.rows) {
    cursor_.row = lastWindowRow();
    scrollBeforeFirstOutput_ = true;
  }
}

void ScreenModel::beforeOutput() {
  if (!scrollBeforeFirstOutput_) return;
  scrollBeforeFirstOutput_ = false;
  display_.scrollUp(lastWindowRow());
}

void ScreenModel::putByte(Byte byte) {
  beforeOutput();
  switch (byte) {
    case kBell:
      // Flushed first so that the text before the bell is visible during the wait.
      display_.flush();
      if (bellWait_ != nullptr) bellWait_();
      display_.ringBell();
      break;
    case kTab: writeTab(); break;
    case kLineFeed:
    case kCarriageReturn: lineEnd(); break;
    case kHome: cursor_ = {1, 1}; break;
    case kClearWindow:
      display_.clearRows(lastWindowRow());
      cursor_ = {1, 1};
      break;
    case kCursorRight: cursorRight(); break;
    case kCursorLeft: cursorLeft(); break;
    // The column is left alone, so a pending wrap survives a move up or down.
    case kCursorUp: cursor_.row = std::max(cursor_.row - 1, 1); break;
    case kCursorDown: cursor_.row = std::min(cursor_.row + 1, lastWindowRow()); break;
    default: writeGlyph(byte); break;
  }
}

void ScreenModel::writeGlyph(Byte byte) {
  if (cursor_.column > size_.columns) lineEnd();
  display_.drawGlyph(cursor_.row, cursor_.column, byte);
  ++cursor_.column;
}

void ScreenModel::writeTab() {
  writeGlyph(' ');
  while ((cursor_.column - 1) % kTabWidth != 0) writeGlyph(' ');
}

// A pending wrap counts as column W for the cursor moves.
void ScreenModel::cursorRight() {
  const int column = std::min(cursor_.column, size_.columns);
  if (column < size_.columns) {
    cursor_.column = column + 1;
  } else if (cursor_.row < lastWindowRow()) {
    // In the last column of row H-1 neither branch runs: nothing scrolls, and a pending wrap stays
    // pending.
    cursor_ = {cursor_.row + 1, 1};
  }
}

void ScreenModel::cursorLeft() {
  const int column = std::min(cursor_.column, size_.columns);
  if (column > 1) {
    // With 80 columns, a pending wrap at 81 counts as 80, so the cursor lands on 79.
    cursor_.column = column - 1;
  } else if (cursor_.row > 1) {
    cursor_ = {cursor_.row - 1, size_.columns};
  }
}

void ScreenModel::lineEnd() {
  // printItem can call this before any byte is put, so the owed scroll must be settled here too.
  beforeOutput();
  if (cursor_.row < lastWindowRow()) {
    ++cursor_.row;
  } else {
    display_.scrollUp(lastWindowRow());
  }
  cursor_.column = 1;
  assert(cursor_.row < size_.rows);
}

void ScreenModel::clear() {
  // The owed scroll is dropped, because clearing leaves row 1 empty anyway.
  scrollBeforeFirstOutput_ = false;
  display_.clearRows(size_.rows);
  cursor_ = {1, 1};
  finish();
}

void ScreenModel::finish() {
  display_.placeCursor(cursor_.row, std::min(cursor_.column, size_.columns));
  display_.flush();
}

}  // namespace qzx
