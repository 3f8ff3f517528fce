// The Windows test programs' stand-in for the one host call the host-free core makes: the
// check at every step of the run for a request to end it. Until the Windows host layer turns
// console control events into that request, no request ever comes.
#include "host/Signals.h"

namespace qzx::host {

int terminationSignal() { return 0; }

}  // namespace qzx::host
