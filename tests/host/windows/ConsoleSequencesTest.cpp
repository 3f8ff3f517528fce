// The program's terminal output read back as console steps: every sequence the display
// sends, as the display makes it, and text around them kept whole.
#include "host/windows/ConsoleSequences.h"

#include <gtest/gtest.h>

#include <string>

#include "host/Terminal.h"

namespace qzx {
namespace {

using host::ConsoleStep;

ConsoleStep cursorTo(int row, int column) { return {ConsoleStep::CursorTo, row, column, 0, {}}; }
ConsoleStep kind(ConsoleStep::Kind what, int count = 0) { return {what, 0, 0, count, {}}; }
ConsoleStep text(std::string_view bytes) { return {ConsoleStep::Text, 0, 0, 0, bytes}; }

std::string describe(const std::vector<ConsoleStep>& steps) {
  std::string out;
  for (const ConsoleStep& s : steps) {
    out += std::to_string(s.kind) + "(" + std::to_string(s.row) + "," + std::to_string(s.column) +
           "," + std::to_string(s.count) + ",\"" + std::string{s.text} + "\") ";
  }
  return out;
}

TEST(ConsoleSequences, EverySequenceTheDisplaySendsIsAStep) {
  const std::string scroll = host::vt::scrollUp(24);
  const std::string erase = host::vt::eraseRows(25, 80);
  const std::string moves = std::string{host::vt::kNormalAttribute} + host::vt::cursorTo(3, 17);
  const struct {
    std::string_view bytes;
    std::vector<ConsoleStep> steps;
  } cases[] = {
      {scroll,
       {cursorTo(1, 1), kind(ConsoleStep::DeleteRows, 1), cursorTo(24, 1),
        kind(ConsoleStep::InsertRows, 1)}},
      {erase, {cursorTo(25, 80), kind(ConsoleStep::EraseToCursor)}},
      {moves, {kind(ConsoleStep::NormalAttribute), cursorTo(3, 17)}},
      {host::vt::kBell, {kind(ConsoleStep::Bell)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(host::consoleStepsOf(c.bytes)), describe(c.steps));
  }
}

TEST(ConsoleSequences, GlyphsStayWholeBetweenSequences) {
  // A smiling face (byte 1) and a box corner (byte 201) of code page 437, as UTF-8.
  const std::string bytes = "A\xE2\x98\xBA" + host::vt::cursorTo(2, 1) + "\xE2\x95\x94\a!";
  EXPECT_EQ(describe(host::consoleStepsOf(bytes)),
            describe({text("A\xE2\x98\xBA"), cursorTo(2, 1), text("\xE2\x95\x94"),
                      kind(ConsoleStep::Bell), text("!")}));
}

TEST(ConsoleSequences, SequencesOutsideTheListAreDroppedWhole) {
  const struct {
    std::string_view bytes;
    std::vector<ConsoleStep> steps;
  } cases[] = {
      {"\x1B[?25lX", {text("X")}},    // a private mode
      {"\x1B[2JX", {text("X")}},      // an erase the display never sends
      {"\x1B[1;2;3HX", {text("X")}},  // three parameters
      {"\x1B[1 qX", {text("X")}},     // an intermediate byte
      {"\x1B[H", {cursorTo(1, 1)}},   // no parameters: row and column 1
      {"\x1B[5", {}},                 // cut off: nothing of it is a glyph
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(host::consoleStepsOf(c.bytes)), describe(c.steps)) << c.bytes;
  }
}

}  // namespace
}  // namespace qzx
