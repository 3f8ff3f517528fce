#include "support/ProgramRun.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/Launcher.h"

namespace qzx::test {
namespace {

// The file the peak memory measure writes its one line to, removed at the end.
class PeakMemoryReport {
 public:
  PeakMemoryReport() {
    const int report = ::mkstemp(name_);
    if (report < 0) throw std::runtime_error("mkstemp failed");
    ::close(report);
  }
  ~PeakMemoryReport() { ::unlink(name_); }
  PeakMemoryReport(const PeakMemoryReport&) = delete;
  PeakMemoryReport& operator=(const PeakMemoryReport&) = delete;

  std::vector<std::string> measure() const {
    std::vector<std::string> command = commandOf(QZX_PEAK_MEMORY);
    command.emplace_back(name_);
    return command;
  }
  void readInto(RunResult& result) const {
    std::ifstream report(name_);
    long milliseconds = 0;
    report >> result.maxResidentKilobytes >> milliseconds;
    result.processorTime = std::chrono::milliseconds(milliseconds);
  }

 private:
  // mkstemp writes the chosen name over the six X's, so this has to be a writable array; 27
  // characters and the terminator fit in 32.
  char name_[32] = "/tmp/qzx-peak-memory-XXXXXX";
};

bool closed(const RunRequest& request, int handle) {
  return std::find(request.closedHandles.begin(), request.closedHandles.end(), handle) !=
         request.closedHandles.end();
}

}  // namespace

std::filesystem::path programPath() { return QZXCNVT_PROGRAM; }

RunResult runRedirected(const RunRequest& request) {
  // Declared before the process, so destroyed after it: the report's file stays until the process
  // has been reaped.
  std::optional<PeakMemoryReport> peak;
  if (request.measureMemory) peak.emplace();
  LaunchRequest launch{.arguments = request.arguments,
                       .directory = request.directory,
                       .environment = request.environment,
                       .input = closed(request, 0) ? Input::Closed : Input::Bytes,
                       .inputBytes = request.standardInput.value_or(""),
                       .output = closed(request, 1) ? Output::Closed : Output::Captured,
                       .errors = closed(request, 2) ? Output::Closed : Output::Captured,
                       .fileSizeLimit = request.fileSizeLimit,
                       .runUnder = peak ? peak->measure() : std::vector<std::string>{},
                       .beforeStart = request.beforeStart};
  // Appended behind the measure: with a tracer asked for too, the order is measure, report path,
  // tracer, program.
  launch.runUnder.insert(launch.runUnder.end(), request.runUnder.begin(), request.runUnder.end());
  LaunchedProcess process(launch);
  const std::optional<int> status = process.wait(std::chrono::seconds(request.timeoutSeconds));
  RunResult result{.standardOutput = process.output(),
                   .standardError = process.errors(),
                   .exitCode = status ? exitCodeOf(*status) : -1,
                   .timedOut = process.timedOut(),
                   .elapsed = process.elapsed()};
  if (peak) peak->readInto(result);
  return result;
}

}  // namespace qzx::test
