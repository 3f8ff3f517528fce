// Printing to a standard output that is not the console: the exact bytes, and the column
// counter that the fit rule uses there.
#include "console/RedirectedOutput.h"

#include <gtest/gtest.h>

#include "console/OutputSink.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

// The sink hands back the pointer it was built with, here the test's string, so successive writes
// add up to the complete output.
void keep(std::string_view bytes, void* out) { static_cast<std::string*>(out)->append(bytes); }

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

struct Item {
  std::string text;
  bool lineEnd;
};

struct Case {
  const char* name;
  // The row width the fit rule measures against, not a limit on the length of a written line.
  int width;
  std::vector<Item> items;
  std::string_view written;
};

TEST(RedirectedOutput, WritesTheBytesWithCrLfLineEndsAndTheFitRule) {
  // An item that would run past the width gets a CR LF first, unless it starts in column 1. At
  // width 80, 15 bytes from column 31 end in column 45 and stay, while from column 70 they would
  // end in 84 and move. At width 16 a tab after "ab" leads to column 9, where 8 bytes just fit and
  // 9 do not.
  const Case cases[] = {
      {"line ends", 80, {{"ab", true}, {"", true}, {"c", false}}, "ab\r\n\r\nc"},
      {"bytes 10 and 13 become CR LF", 80, {{"a\nb\rc", false}}, "a\r\nb\r\nc"},
      {"other bytes as they are", 80, {{"\x1B[2J\x07\xFE\x0B\x0C", false}},
       "\x1B[2J\x07\xFE\x0B\x0C"},
      {"fits at column 31", 80, {{std::string(30, '.'), false}, {std::string(15, 'x'), false}},
       "..............................xxxxxxxxxxxxxxx"},
      {"does not fit at column 70", 80,
       {{std::string(69, '.'), false}, {std::string(15, 'x'), false}},
       "....................................................................."
       "\r\nxxxxxxxxxxxxxxx"},
      {"the width of the terminal", 40,
       {{std::string(30, '.'), false}, {std::string(15, 'x'), false}},
       "..............................\r\nxxxxxxxxxxxxxxx"},
      {"no wrap of its own: a long item stays one line", 10,
       {{"ab", false}, {std::string(25, 'x'), true}}, "ab\r\nxxxxxxxxxxxxxxxxxxxxxxxxx\r\n"},
      {"a tab counts to the next tab column", 16,
       {{"ab\t", false}, {"12345678", false}}, "ab\t12345678"},
      {"a tab past the room", 16, {{"ab\t", false}, {"123456789", false}}, "ab\t\r\n123456789"},
      {"bytes 11 and 12 reset the counter", 16,
       {{std::string(12, '.') + "\x0B", false}, {std::string(16, 'x'), false}},
       "............\x0Bxxxxxxxxxxxxxxxx"},
  };
  for (const Case& c : cases) {
    std::string out;
    // A new sink per case starts the column counter afresh.
    RedirectedOutput sink(c.width, &keep, &out);
    for (const Item& item : c.items) printItem(sink, bytesOf(item.text), item.lineEnd);
    EXPECT_EQ(hex(out), hex(c.written)) << c.name;
  }
}

TEST(RedirectedOutput, EachItemIsWrittenAtOnce) {
  int writes = 0;
  // The count travels through the void pointer because a lambda passed as a plain function pointer
  // cannot capture.
  RedirectedOutput sink(
      80, [](std::string_view, void* count) { ++*static_cast<int*>(count); }, &writes);
  printItem(sink, bytesOf("several bytes"), true);
  printItem(sink, bytesOf(""), false);
  // The text and its line end go out together in one call, and an empty item without a line end
  // causes no call at all.
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace qzx
