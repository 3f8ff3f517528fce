// The screen rules against a screen in memory: where each printed item lands, the pending
// wrap, the text window and its untouched last row, the control bytes and the start row.
#include "console/ScreenModel.h"

#include <gtest/gtest.h>

#include "console/MemoryDisplay.h"
#include "console/OutputSink.h"

namespace qzx {
namespace {

using test::MemoryDisplay;

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

// Global because the callback takes no argument to carry a counter. It outlives each test, so a
// test that reads it sets it to 0 first.
int bellWaits = 0;
void countBellWait() { ++bellWaits; }

class ScreenModelTest : public testing::Test {
 protected:
  // An 80 x 25 screen, the cursor at the start given.
  void start(CursorPosition at = {1, 1}, ScreenSize size = {80, 25}) {
    display.emplace(size.columns, size.rows);
    for (int r = 1; r <= size.rows; ++r) display->fillRow(r, "row " + std::to_string(r));
    // The model draws on this display, so the display is built first. It is also declared first,
    // which means it is destroyed after the model.
    model.emplace(*display, size, at, &countBellWait);
  }
  void print(std::string_view text, bool lineEnd) { printItem(*model, bytesOf(text), lineEnd); }
  CursorPosition cursor() const { return model->cursor(); }

  std::optional<MemoryDisplay> display;
  std::optional<ScreenModel> model;
};

TEST_F(ScreenModelTest, FitRuleMovesAnItemThatDoesNotFitToTheNextRow) {
  struct Case {
    int column;
    std::size_t length;
    CursorPosition itemStart;
  };
  for (const Case c : {Case{31, 15, {5, 31}}, Case{70, 15, {6, 1}}, Case{66, 15, {5, 66}},
                       Case{67, 15, {6, 1}}, Case{1, 100, {5, 1}}, Case{81, 1, {6, 1}}}) {
    start({5, 1});
    print(std::string(static_cast<std::size_t>(c.column - 1), '.'), false);
    const std::string item(c.length, 'x');
    print(item, false);
    const int row = c.itemStart.row;
    const std::string shown = display->row(row);
    EXPECT_EQ(shown.find('x'), static_cast<std::size_t>(c.itemStart.column - 1))
        << "column " << c.column << " length " << c.length << " row " << shown;
  }
}

TEST_F(ScreenModelTest, FullRowThenLineEndLeavesNoEmptyRow) {
  start();
  model->clear();
  print(std::string(80, 'a'), true);
  print("next", true);
  EXPECT_EQ(display->row(1), std::string(80, 'a'));
  EXPECT_EQ(display->row(2), "next");
  EXPECT_EQ(cursor(), (CursorPosition{3, 1}));
}

TEST_F(ScreenModelTest, ByteInTheLastColumnLeavesTheWrapPending) {
  start();
  model->clear();
  print(std::string(80, 'a'), false);
  EXPECT_EQ(cursor(), (CursorPosition{1, 81}));
  EXPECT_EQ(display->cursorColumn, 80);  // the visible cursor stays in the last column
  model->putByte('b');
  EXPECT_EQ(display->row(2), "b");
  EXPECT_EQ(cursor(), (CursorPosition{2, 2}));
}

TEST_F(ScreenModelTest, ItemLongerThanARowStartsInColumnOneAndWraps) {
  start();
  model->clear();
  print("ab", false);
  print(std::string(100, 'x'), true);
  EXPECT_EQ(display->row(1), "ab");
  EXPECT_EQ(display->row(2), std::string(80, 'x'));
  EXPECT_EQ(display->row(3), std::string(20, 'x'));
  EXPECT_EQ(cursor(), (CursorPosition{4, 1}));
}

TEST_F(ScreenModelTest, EmptyItemWithLineEndIsABareLineEnd) {
  start({3, 1});
  print("", false);
  EXPECT_EQ(cursor(), (CursorPosition{3, 1}));
  print("", true);
  EXPECT_EQ(cursor(), (CursorPosition{4, 1}));
  EXPECT_EQ(display->row(3), "row 3");
}

TEST_F(ScreenModelTest, LineEndOnTheLastWindowRowScrollsTheWindowAndKeepsTheLastRow) {
  start({24, 1});
  print("bottom", true);
  EXPECT_EQ(display->row(1), "row 2");
  EXPECT_EQ(display->row(23), "bottom");
  EXPECT_EQ(display->row(24), "");
  EXPECT_EQ(display->row(25), "row 25");
  EXPECT_EQ(cursor(), (CursorPosition{24, 1}));
}

TEST_F(ScreenModelTest, StartOnTheLastRowScrollsOnceBeforeTheFirstOutput) {
  start({25, 7});
  EXPECT_EQ(cursor(), (CursorPosition{24, 7}));
  print("", false);  // nothing written: no scroll yet
  EXPECT_EQ(display->row(1), "row 1");
  print("x", false);
  EXPECT_EQ(display->row(1), "row 2");
  EXPECT_EQ(display->row(23), "row 24");
  EXPECT_EQ(display->row(24), "      x");
  EXPECT_EQ(display->row(25), "row 25");
  print("y", false);  // only once
  EXPECT_EQ(display->row(1), "row 2");
}

TEST_F(ScreenModelTest, ClearScreenClearsEveryRowAndCancelsTheStartScroll) {
  start({25, 1});
  model->clear();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(display->row(r), "") << r;
  print("x", false);
  EXPECT_EQ(display->row(1), "x");
  EXPECT_EQ(display->cursorRow, 1);
  EXPECT_EQ(display->cursorColumn, 2);
}

TEST_F(ScreenModelTest, TabWritesBlanksToTheNextTabColumn) {
  struct Case {
    int column;
    int after;
  };
  for (const Case c : {Case{1, 9}, Case{8, 9}, Case{9, 17}, Case{74, 81}, Case{80, 81}}) {
    start({2, c.column});
    print("\t", false);
    EXPECT_EQ(cursor(), (CursorPosition{2, c.after})) << "from column " << c.column;
    EXPECT_EQ(display->row(2), c.column > 5 ? std::string("row 2") : "") << c.column;
  }
}

// One row per control byte: the cursor before, the cursor after.
struct ControlCase {
  Byte byte;
  CursorPosition before;
  CursorPosition after;
};

TEST_F(ScreenModelTest, ControlBytesMoveTheCursorByTheTable) {
  const ControlCase cases[] = {
      {10, {5, 9}, {6, 1}},    {13, {5, 9}, {6, 1}},    {11, {5, 9}, {1, 1}},
      {28, {5, 9}, {5, 10}},   {28, {5, 80}, {6, 1}},   {28, {24, 80}, {24, 80}},
      {29, {5, 9}, {5, 8}},    {29, {5, 1}, {4, 80}},   {29, {1, 1}, {1, 1}},
      {30, {5, 9}, {4, 9}},    {30, {1, 9}, {1, 9}},    {31, {5, 9}, {6, 9}},
      {31, {24, 9}, {24, 9}},
  };
  for (const ControlCase& c : cases) {
    start(c.before);
    model->putByte(c.byte);
    EXPECT_EQ(cursor(), c.after) << "byte " << int{c.byte} << " from " << c.before.row << ","
                                 << c.before.column;
    EXPECT_EQ(display->row(25), "row 25");
    EXPECT_EQ(display->row(1), "row 1");  // no scroll, nothing drawn
  }
}

TEST_F(ScreenModelTest, FormFeedClearsTheTextWindowButNotTheLastRow) {
  start({5, 9});
  model->putByte(12);
  EXPECT_EQ(cursor(), (CursorPosition{1, 1}));
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(display->row(r), "") << r;
  EXPECT_EQ(display->row(25), "row 25");
}

TEST_F(ScreenModelTest, BellWaitsForTheTonesThenRings) {
  start({5, 1});
  bellWaits = 0;
  model->putByte(7);
  EXPECT_EQ(bellWaits, 1);
  EXPECT_EQ(display->bells, 1);
  EXPECT_EQ(cursor(), (CursorPosition{5, 1}));
}

TEST_F(ScreenModelTest, OtherBytesBelowThirtyTwoAreDrawnAsGlyphs) {
  start({5, 1});
  model->clear();
  print(std::string_view("\x1B\x01\x00\x08\x1A\x7F\xFF", 7), false);
  EXPECT_EQ(display->row(1), std::string_view("\x1B\x01\x00\x08\x1A\x7F\xFF", 7));
  EXPECT_EQ(cursor(), (CursorPosition{1, 8}));
}

TEST_F(ScreenModelTest, NarrowScreenWrapsTheRules) {
  start({1, 1}, {40, 10});
  model->clear();
  print(std::string(79, '='), true);
  EXPECT_EQ(display->row(1), std::string(40, '='));
  EXPECT_EQ(display->row(2), std::string(39, '='));
  EXPECT_EQ(cursor(), (CursorPosition{3, 1}));
}

}  // namespace
}  // namespace qzx
