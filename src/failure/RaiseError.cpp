/*
 * Keeps the first failure code in one shared record and turns each way out into a thrown RunEnd
 * with the last noted call site.
 */
#include "failure/RaiseError.h"

#include <cassert>

namespace qzx {
namespace {

FailureRecord record;

}  // namespace

void raiseError(FailureCode code) {
  assert(classOf(code) != FailureClass::Unused &&
         "report pieces and unused codes are never raised");
  // Low-level codes leave the record untouched; a later failure is thrown with its own code while
  // the first stays recorded.
  if (record.first == 0 && classOf(code) != FailureClass::LowLevel) record.first = code;
  throw RunEnd{code, lastCallSite()};
}

void endRun() { throw RunEnd{0, lastCallSite()}; }

void endRunBySignal(int signal) {
  if (record.first == 0) record.first = kEndedBySignal;
  throw RunEnd{kEndedBySignal, lastCallSite(), signal};
}

FailureCode currentFailureCode() { return record.first; }

FailureRecord& failureRecord() { return record; }

}  // namespace qzx
