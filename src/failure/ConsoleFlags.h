#pragma once
// Whether standard input and standard output are the console (a terminal). Taken once at
// start-up; the console uses them to choose its sink and source, the end sequence to decide
// on the key wait.
namespace qzx {

struct ConsoleFlags {
  bool input = false;
  bool output = false;
};

ConsoleFlags consoleFlags();
void setConsoleFlags(ConsoleFlags flags);

}  // namespace qzx
