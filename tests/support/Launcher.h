#pragma once
// The one way the tests and benchmarks start a process: the built program (or a function of
// the test, in a forked copy of the test) in a directory of its own, leading a session of its
// own, with each standard handle as the test asks, optionally under wrappers (a tracer,
// another user, other namespaces). The handle it gives feeds the process, reads it, signals
// it and waits for it within a time limit. A started process is always reaped: by a wait, or
// by the handle's end, which kills what still runs first.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzx::test {

// What the started process finds on its standard input.
enum class Input {
  Bytes,     // a pipe with the request's bytes, then the end of input
  OpenPipe,  // a pipe the test writes to and closes when it likes
  Nothing,   // /dev/null
  Closed,    // no handle 0 at all
  Terminal,  // the request's terminal
};

// Where the started process's standard output or error goes.
enum class Output {
  Captured,  // a pipe the handle reads
  Nowhere,   // /dev/null
  Closed,    // no handle at all
  Terminal,  // the request's terminal
  File,      // the request's output file, made anew (one file for both where both go there)
};

struct LaunchRequest {
  std::vector<std::string> arguments = {};    // after the program name
  std::filesystem::path directory = ".";      // the current directory of the process
  std::vector<std::string> environment = {};  // NAME=value entries added to a clean environment
  Input input = Input::Bytes;
  std::string inputBytes = {};  // with Input::Bytes
  Output output = Output::Captured;
  Output errors = Output::Captured;
  std::filesystem::path outputFile = {};  // with Output::File
  // Set: the terminal's side that becomes the process's controlling terminal, and its
  // standard handles where they are Terminal.
  int terminal = -1;
  // The program runs as a job under a small stand-in for a shell, in a process group of its
  // own that has the terminal, so that a stop signal stops it as under job control. (The
  // program alone, leading its session, would be a group that no shell can continue, which
  // the stop signals leave running.)
  bool asAJob = false;
  std::vector<int> ignoredSignals = {};  // ignored when the program starts, as nohup does
  // Set: the process becomes this ordinary user (the group of the same number, no others)
  // before it starts; a program run under asUser's wrapper has the same from outside.
  std::optional<unsigned> user = {};
  std::optional<unsigned long> fileSizeLimit = {};  // the largest file it may write (ulimit -f)
  // Commands the program runs under, outermost first: a tracer, setpriv, unshare ...
  std::vector<std::string> runUnder = {};
  // Set: called with the process id once the process exists and before it starts the
  // program, so that a tracer can attach to it first.
  std::function<void(pid_t)> beforeStart = {};
  // Set: the forked child runs this instead of the program, and ends with its result.
  std::function<int()> inChild = {};
  // Set: this command (its program first) runs instead of the program under test and its
  // arguments: a tracer, a file system of the tests.
  std::vector<std::string> command = {};
};

// The command that starts one of the build's own programs on this machine: the program, or,
// in a cross build, the emulator that runs it (QZX_PROGRAM_EMULATOR, its words apart by
// spaces) and then the program.
std::vector<std::string> commandOf(const std::string& program);

// Wrappers for runUnder, which put together in order: the program as an ordinary user (with
// these supplementary groups, or none), and in a mount namespace of its own, where a shell
// runs the command first; the command ends by running the rest ("exec \"$@\"").
std::vector<std::string> asUser(unsigned uid, unsigned gid,
                                const std::vector<unsigned>& groups = {});
std::vector<std::string> inMountNamespace(std::string_view shellCommand);

class LaunchedProcess {
 public:
  explicit LaunchedProcess(const LaunchRequest& request);
  ~LaunchedProcess();  // kills and reaps what still runs
  LaunchedProcess(const LaunchedProcess&) = delete;
  LaunchedProcess& operator=(const LaunchedProcess&) = delete;

  // The process waited for (the program, its wrapper, or its job's shell), and the program
  // itself, which signals reach.
  pid_t pid() const { return pid_; }
  pid_t programPid() const { return programPid_; }
  void signal(int number) const;

  // With Input::OpenPipe: bytes written to the program's input, and its end.
  bool send(std::string_view bytes) const;
  void closeInput();

  // With Output::Captured: the read end, for a caller that waits for it beside other things,
  // and the reader going away.
  int outputHandle() const { return output_; }
  void closeOutput();

  // Feeds the rest of the input bytes and reads what output there is, waiting at most the
  // span for something to come (or, when given, for also to become readable, which gives
  // true).
  bool pump(std::chrono::milliseconds wait, int also = -1);
  const std::string& output() const { return outputText_; }
  const std::string& errors() const { return errorText_; }

  // The wait status once the process has ended, without waiting for it.
  std::optional<int> status();
  // Pumps until the process has ended and its captured output is all read: the wait status,
  // or nothing when the limit came first (the process and its group are then killed and
  // reaped).
  std::optional<int> wait(std::chrono::milliseconds limit);
  bool timedOut() const { return timedOut_; }
  // From the start to the end of the process.
  std::chrono::milliseconds elapsed() const;

 private:
  void start(const LaunchRequest& request);
  void killAndReap();
  bool outputsOpen() const { return output_ >= 0 || errors_ >= 0; }

  pid_t pid_ = -1;
  pid_t programPid_ = -1;
  int pidHandle_ = -1;  // readable once the process ends, where the kernel has process handles
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pendingInput_;
  std::size_t inputAt_ = 0;
  std::string outputText_;
  std::string errorText_;
  std::optional<int> status_;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
};

// The exit code in a wait status, or -1 when a signal ended the process.
int exitCodeOf(int status);

}  // namespace qzx::test
