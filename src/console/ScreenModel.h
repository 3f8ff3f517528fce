#pragma once
// The screen rules: a text screen of W columns and H rows whose rows 1 to H-1 are the text
// window. Row H is never scrolled and the cursor never goes there. A byte written in column
// W leaves the wrap pending (column W+1) until the next byte. The model applies the rules and
// tells its display what to draw; it keeps no cells of its own.
#include "console/Display.h"
#include "console/OutputSink.h"

namespace qzx {

struct ScreenSize {
  int columns = 80;
  int rows = 25;
};

struct CursorPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// Called for the bell byte before the display rings: waits until no tone sounds.
using BellWait = void (*)();

class ScreenModel final : public OutputSink {
 public:
  // A cursor found on row H (or below) stands on row H-1, and the first output then scrolls
  // the text window once so that it starts on an empty row.
  ScreenModel(Display& display, ScreenSize size, CursorPosition start, BellWait bellWait);

  int width() const override { return size_.columns; }
  int column() const override { return cursor_.column; }
  CursorPosition cursor() const { return cursor_; }

  void putByte(Byte byte) override;
  void lineEnd() override;
  void finish() override;
  // Clears every row, row H included, and puts the cursor at row 1, column 1.
  void clear();

 private:
  int lastWindowRow() const { return size_.rows - 1; }
  void beforeOutput();
  void writeGlyph(Byte byte);
  void writeTab();
  void cursorRight();
  void cursorLeft();

  Display& display_;
  ScreenSize size_;
  CursorPosition cursor_;
  BellWait bellWait_;
  bool scrollBeforeFirstOutput_ = false;
};

}  // namespace qzx
