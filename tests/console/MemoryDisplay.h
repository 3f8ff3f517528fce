/*
 * Keeps a screen as one string per row, so that a test can read back what was drawn. Callers count
 * rows and columns from 1 and the storage counts from 0, hence the subtractions. Cursor, bells and
 * flushes are only recorded, for tests to inspect.
 */
#pragma once
// A display in memory for the screen-rule tests: cells of bytes, the cursor, the bells.
#include <string>
#include <vector>

#include "console/Display.h"

namespace qzx::test {

class MemoryDisplay final : public Display {
 public:
  MemoryDisplay(int columns, int rows)
      : columns_(columns), rows_(static_cast<std::size_t>(rows), blankRow()) {}

  void drawGlyph(int row, int column, Byte byte) override {
    // The checked at() throws on a position off the screen, so a stray glyph fails the test
    // instead of writing elsewhere.
    rows_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1)) =
        static_cast<char>(byte);
  }
  void scrollUp(int lastRow) override {
    rows_.erase(rows_.begin());
    // After the erase every row has moved up by one. With 25 rows and lastRow 24, old row 25 sits
    // at index 23; the blank row inserted there pushes it back to index 24, its old place.
    rows_.insert(rows_.begin() + lastRow - 1, blankRow());
  }
  void clearRows(int lastRow) override {
    for (int r = 0; r < lastRow; ++r) rows_[static_cast<std::size_t>(r)] = blankRow();
  }
  void placeCursor(int row, int column) override { cursorRow = row, cursorColumn = column; }
  void ringBell() override { ++bells; }
  void flush() override { ++flushes; }

  // A row without its trailing blanks.
  std::string row(int row) const {
    std::string text = rows_.at(static_cast<std::size_t>(row - 1));
    // For an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the result is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  void fillRow(int row, const std::string& text) {
    // Overwrites from column 1 and leaves the rest of the row. The text must not be longer than
    // the row, or the row would grow.
    rows_.at(static_cast<std::size_t>(row - 1)).replace(0, text.size(), text);
  }

  int cursorRow = 0;
  int cursorColumn = 0;
  int bells = 0;
  int flushes = 0;

 private:
  std::string blankRow() const { return std::string(static_cast<std::size_t>(columns_), ' '); }

  // Must be declared before rows_: members are initialised in declaration order, and blankRow
  // reads this one.
  int columns_;
  std::vector<std::string> rows_;
};

}  // namespace qzx::test
