#pragma once
// The two ways out of the run. Neither returns: both unwind to the program's top level
// (ProgramEnd), which writes the report, runs the end sequence and ends the process. Nothing
// else in the program catches RunEnd.
#include "failure/CallSite.h"
#include "failure/FailureCode.h"
#include "failure/Termination.h"

namespace qzx {

struct RunEnd {
  FailureCode code = 0;  // 0 for the normal end
  CallSite site;         // where the run called the failing operation
  int signal = 0;        // the signal that asked the run to end, if any
};

// Ends the run with the report of the code's class.
[[noreturn]] void raiseError(FailureCode code);

// The normal end: no report, no key wait, exit code 0.
[[noreturn]] void endRun();

// Ends the run by the signal that asked for it: no report; what was being written is
// discarded and the process ends by that signal.
[[noreturn]] void endRunBySignal(int signal);

// Ends the run when a termination signal has arrived. Called at every step of the run, so
// the look is inline and only the end is a call.
inline void endRunIfSignalled() {
  if (const int signal = terminationSignal(); signal != 0) endRunBySignal(signal);
}

// Where every statement that the conversion run and the conversions call begins. The
// operations take the caller's place as a defaulted last argument; it is noted, so that a
// failure raised anywhere below is reported at the run's own call. Every statement is also
// a safe point to stop at: when a termination signal has arrived, the run ends here. The
// items of a read or write statement only note their place (noteCallSite): the statement
// around them, and each block read, are their stopping points.
inline void noteCallSiteAndEndRunIfSignalled(CallPlace place) {
  noteCallSite(place);
  endRunIfSignalled();
}

// 0 while no failure has been raised; then the code of the first failure.
FailureCode currentFailureCode();

// The run's record of its first failure. Main routine only. In a run it changes once, from 0
// to the first failure; a process that runs many (tests) starts each with a fresh record.
struct FailureRecord {
  FailureCode first = 0;
};
FailureRecord& failureRecord();

}  // namespace qzx
