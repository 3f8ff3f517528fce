#include "failure/RaiseError.h"

#include <cassert>

#include "failure/Termination.h"

namespace qzx {
namespace {

// Main routine only. Changes once, from 0 to the first failure of the run.
FailureCode currentCode = 0;

}  // namespace

void raiseError(FailureCode code) {
  assert(classOf(code) != FailureClass::Unused &&
         "report pieces and unused codes are never raised");
  if (currentCode == 0 && classOf(code) != FailureClass::LowLevel) currentCode = code;
  throw RunEnd{code, lastCallSite()};
}

void endRun() { throw RunEnd{0, lastCallSite()}; }

void endRunIfSignalled() {
  const int signal = terminationSignal();
  if (signal == 0) return;
  if (currentCode == 0) currentCode = kEndedBySignal;
  throw RunEnd{kEndedBySignal, lastCallSite(), signal};
}

FailureCode currentFailureCode() { return currentCode; }

void resetFailureCode() { currentCode = 0; }

}  // namespace qzx
