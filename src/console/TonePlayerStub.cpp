// Placeholder tone player until the real one is built: silent, and never waits.
#include "console/ConsoleSetUp.h"
#include "console/TonePlayer.h"
#include "failure/CallSite.h"

namespace qzx {

void setUpTonePlayer() {}
void playTone(Integer, Single, const std::source_location& where) { noteCallSite(where); }
void stopTones() {}
void waitForTonesToEnd() {}

}  // namespace qzx
