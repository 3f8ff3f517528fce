#pragma once
// What the screen rules draw on: a text screen of cells addressed by row and column from 1.
// The screen model decides what goes where; a display only carries it out (on a VT terminal,
// or in memory for the tests). Nothing here knows the rules.
#include "failure/SharedTypes.h"

namespace qzx {

class Display {
 public:
  virtual ~Display() = default;

  // The byte's code page 437 glyph in one cell, in the normal attribute.
  virtual void drawGlyph(int row, int column, Byte byte) = 0;
  // Rows 1 to lastRow move up by one; lastRow becomes blank; the rows below stay.
  virtual void scrollUp(int lastRow) = 0;
  // Rows 1 to lastRow become blank.
  virtual void clearRows(int lastRow) = 0;
  // Where the visible cursor stands between operations.
  virtual void placeCursor(int row, int column) = 0;
  virtual void ringBell() = 0;
  // Everything drawn so far becomes visible.
  virtual void flush() = 0;
};

}  // namespace qzx
