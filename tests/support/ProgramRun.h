#pragma once
// A whole run of the built qzxcnvt with its standard input a pipe of given bytes and its
// standard output and error captured, started by the launcher.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qzx::test {

struct RunRequest {
  std::vector<std::string> arguments;         // after the program name
  std::optional<std::string> standardInput;   // bytes fed through a pipe, then end of input
  std::filesystem::path directory = ".";      // the current directory of the run
  std::vector<std::string> environment = {};  // NAME=value entries added to a clean environment
  int timeoutSeconds = 20;
  std::vector<std::string> runUnder = {};     // a tracer and its arguments before the program
  // Set: called with the process id once the process exists and before it starts the
  // program, so that a tracer can attach to it first.
  std::function<void(pid_t)> beforeStart = {};
  // Set: the program is started from a small process that measures its peak memory and its
  // processor time.
  bool measureMemory = false;
  // Standard handles (0, 1, 2) the program is started without.
  std::vector<int> closedHandles = {};
  // Set: the largest file the program may write, in bytes (ulimit -f).
  std::optional<unsigned long> fileSizeLimit = {};
};

struct RunResult {
  std::string standardOutput;
  std::string standardError;
  int exitCode = -1;       // -1 when the program did not exit by itself
  bool timedOut = false;
  long maxResidentKilobytes = 0;  // with measureMemory: the most memory the program held
  // With measureMemory: the processor time the program used, which a loaded machine does
  // not stretch as it stretches the elapsed time.
  std::chrono::milliseconds processorTime{};
  std::chrono::milliseconds elapsed{};  // from the start to the end of the process
};

// The path of the program under test.
std::filesystem::path programPath();

RunResult runRedirected(const RunRequest& request);

}  // namespace qzx::test
