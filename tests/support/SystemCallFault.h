#pragma once
// Runs the built program under strace with one system call made to fail: the nth call of one
// kind among the calls that touch one file of the run's directory. strace is attached to the
// process before it starts the program, so that even the program's new files, whose names
// hold its process id, can be named.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ProgramRun.h"
#include "support/Unavailable.h"

namespace qzx::test {

// The names of the new files a run writes beside its data files, in the order it makes them:
// "%06X" stands for the process id.
inline constexpr const char* kFirstNewFile = "QZ%06X.N00";
inline constexpr const char* kSecondNewFile = "QZ%06X.N01";

struct SystemCallFault {
  std::string call;   // read, write, fsync, close, rename, openat ...
  std::string file;   // a name in the run's directory, one of the new file names above, or
                      // "." for the directory itself
  unsigned nth = 1;   // counted among the calls of that kind that touch the file
  std::string error = "EIO";
  // Set: the call is not made and gives this count instead of an error (a short write).
  std::optional<long> returnValue = {};
  // Set ("KILL", "TERM" ...): the process gets this signal as the call begins, instead of
  // any error.
  std::string signal = {};
  // Set: the call is held this long before it is made, and then made as usual.
  std::optional<long> delayMicroseconds = {};
};

struct FaultedRun {
  RunResult run;
  std::vector<std::string> injected;  // the lines of the trace that strace made fail
  std::string trace;                  // every traced call on the file
  // Whether the faulted call is the planned one: the nth call of its kind on the file.
  bool placed = true;
};

// Whether a call in strace's trace (its line without the process id) is one of the kind the
// tests name: "rename" is any of the system calls that rename a file on one machine or another.
bool isCallOf(std::string_view line, const std::string& call);

// Whether strace can trace a process here (a container may forbid ptrace).
bool systemCallFaultsAvailable();
// The same, as a reason: no strace, or a strace that cannot trace here.
Unavailable tracingUnavailable();

FaultedRun runWithSystemCallFault(RunRequest request, const SystemCallFault& fault);

// The calls a whole run makes on any of these files (names in the run's directory, or "."),
// in the order made, one a line as strace writes them, each descriptor with its path: the
// calls of a faulted run, and its positioned reads and its looks at a file's facts.
std::string traceOfCalls(RunRequest request, const std::vector<std::string>& files);

// A run held just after the nth call of a kind on a file is made, before the call returns
// to the program, while the test acts (`whileHeld`, on a thread of its own); then let go.
struct HeldCall {
  std::string call;
  std::string file;  // a name in the run's directory, or "."
  unsigned nth = 1;
};
struct HeldRun {
  RunResult run;
  bool held = false;  // false: the run never made that call, and whileHeld was not called
};
HeldRun runHeldAt(RunRequest request, const HeldCall& at, const std::function<void()>& whileHeld);

}  // namespace qzx::test
