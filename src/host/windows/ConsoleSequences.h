#pragma once
// The terminal output the program makes (UTF-8 glyphs and the escape sequences that
// host/Terminal.h lists) read back as the steps of a Windows console screen buffer, which
// has calls for each of them instead of sequences. A pure function of the bytes: sequences
// outside that list are dropped, and text is passed on as the UTF-8 it came in.
#include <string_view>
#include <vector>

namespace qzx::host {

struct ConsoleStep {
  enum Kind {
    Text,             // text: glyphs written at the cursor in the attribute set
    CursorTo,         // row, column (from 1, in the visible window)
    NormalAttribute,  // light grey on black
    DeleteRows,       // count rows at the cursor's row removed, the rows below move up
    InsertRows,       // count blank rows at the cursor's row, the rows there move down
    EraseToCursor,    // the window from its start to the cursor, the cursor's cell too
    Bell,
  };
  Kind kind = Text;
  int row = 0;
  int column = 0;
  int count = 0;
  std::string_view text;
  friend bool operator==(const ConsoleStep&, const ConsoleStep&) = default;
};

std::vector<ConsoleStep> consoleStepsOf(std::string_view bytes);

}  // namespace qzx::host
