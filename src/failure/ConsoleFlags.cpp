#include "failure/ConsoleFlags.h"

namespace qzx {
namespace {
ConsoleFlags flags;  // main routine only; set once at start-up
}

ConsoleFlags consoleFlags() { return flags; }
void setConsoleFlags(ConsoleFlags newFlags) { flags = newFlags; }

}  // namespace qzx
