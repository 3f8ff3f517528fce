#include "host/Signals.h"

#include <csignal>

#include "failure/EndOfRun.h"

namespace qzx::host {

void ignoreInterrupts() {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGINT, &ignore, &previous) != 0) return;
  registerRestore([previous] { ::sigaction(SIGINT, &previous, nullptr); });
}

}  // namespace qzx::host
