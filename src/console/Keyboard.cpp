#include "console/Keyboard.h"

#include "console/ConsoleState.h"
#include "failure/CallSite.h"
#include "failure/RaiseError.h"
#include "host/StandardStreams.h"

namespace qzx {

String readKey(const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  ConsoleState& console = consoleState();
  // From a standard input that is not the console: its next byte, untranslated.
  const std::optional<Byte> key = console.keys
                                      ? readKeyByte(*console.keys, console.decoder)
                                      : host::readStandardInputByte();
  if (!key) {
    endRunIfSignalled();
    endRun();  // no byte left: the run ends silently
  }
  return String{Bytes{&*key, 1}};
}

void waitForAnyKey() {
  ConsoleState& console = consoleState();
  if (console.keys) waitForFreshKey(*console.keys, console.decoder);
}

}  // namespace qzx
