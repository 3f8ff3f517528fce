#pragma once
// The display on a VT-compatible terminal: glyphs as UTF-8, the cursor placed with absolute
// moves, the text window scrolled without a scroll region. Output is collected and written
// once per operation.
#include <string>

#include "console/Display.h"

namespace qzx {

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, int columns);

  void drawGlyph(int row, int column, Byte byte) override;
  void scrollUp(int lastRow) override;
  void clearRows(int lastRow) override;
  void placeCursor(int row, int column) override;
  void ringBell() override;
  void flush() override;

 private:
  void useNormalAttribute();
  void moveTo(int row, int column);

  int fd_;
  int columns_;
  // Where the terminal's cursor is, as far as known: unknown after a glyph in the last
  // column (terminals differ in how they hold the wrap) and after a scroll.
  int row_ = 0;
  int column_ = 0;
  bool attributeSet_ = false;
  std::string pending_;
};

}  // namespace qzx
