// Whichever way a run ends, it leaves nothing behind: no descriptor, no thread, no new file
// beside the data files; and a termination signal at any file call of the run leaves each
// data file with its old or its new contents. Each run is the program's own runProgram in a
// forked child of the test, started by the launcher with standard input and output pipes and
// a fresh directory as its current directory, so that the child can count what it holds
// before and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failure/FailureCode.h"
#include "failure/ProgramEnd.h"
#include "failure/RaiseError.h"
#include "host/StandardStreams.h"
#include "recordtext/FileAccess.h"
#include "run/ConversionRun.h"
#include "support/DataFiles.h"
#include "support/FaultPlan.h"
#include "support/Launcher.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::FileCall;

struct ChildRun {
  std::vector<std::string> arguments = {};
  std::string keys = "x";
  void (*run)() = &conversionRun;
  std::vector<test::PlannedFault> faults = {};
};

// What the child found, written to the parent through a pipe of its own.
struct ChildReport {
  int exitCode = -1;
  std::set<std::string> descriptorsBefore, descriptorsAfter;  // "fd -> what it is"
  int threadsBefore = 0, threadsAfter = 0;
  std::array<unsigned, test::kFileCallKinds> calls{};
};

struct ChildEnd {
  int status = 0;
  std::string output;
  ChildReport report;
  bool reported = false;
};

std::set<std::string> openDescriptors() {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    found.insert(entry.path().filename().string() + " -> " + target.string());
  }
  return found;
}

int runningThreads() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The threads left once the run has ended. Under qemu-user, the thread of the build machine
// that ran an emulated thread ends a moment after the program's join has returned (qemu wakes
// the joiner before it leaves that thread): there the count is read again until it is back
// where it was, for at most five seconds, which a thread that outlives the run outlasts.
int threadsLeft(int before) {
  int count = runningThreads();
#ifdef QZX_PROGRAM_EMULATOR
  for (int tries = 0; tries < 500 && count > before; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = runningThreads();
  }
#else
  (void)before;
#endif
  return count;
}

std::string serialise(const ChildReport& report) {
  std::ostringstream out;
  out << report.exitCode << ' ' << report.threadsBefore << ' ' << report.threadsAfter << '\n';
  for (const unsigned calls : report.calls) out << calls << ' ';
  out << '\n' << report.descriptorsBefore.size() << '\n';
  for (const auto& fd : report.descriptorsBefore) out << fd << '\n';
  out << report.descriptorsAfter.size() << '\n';
  for (const auto& fd : report.descriptorsAfter) out << fd << '\n';
  return out.str();
}

ChildReport deserialise(const std::string& text) {
  ChildReport report;
  std::istringstream in(text);
  in >> report.exitCode >> report.threadsBefore >> report.threadsAfter;
  for (unsigned& calls : report.calls) in >> calls;
  for (auto* set : {&report.descriptorsBefore, &report.descriptorsAfter}) {
    std::size_t count = 0;
    in >> count;
    in.ignore();
    for (std::string line; count > 0 && std::getline(in, line); --count) set->insert(line);
  }
  return report;
}

// In the child, whose standard input and output are the launcher's pipes and whose current
// directory is the run's.
int runInChild(const ChildRun& request, int reportFd) {
  std::vector<const char*> argv{"qzxcnvt"};
  for (const auto& argument : request.arguments) argv.push_back(argument.c_str());
  host::setCommandArguments(static_cast<int>(argv.size()), argv.data());
  test::clearFaults();
  for (const auto& fault : request.faults) test::planFault(fault);

  ChildReport report;
  report.descriptorsBefore = openDescriptors();
  report.threadsBefore = runningThreads();
  report.exitCode = runProgram(request.run);
  report.descriptorsAfter = openDescriptors();
  report.threadsAfter = threadsLeft(report.threadsBefore);
  for (std::size_t kind = 0; kind < test::kFileCallKinds; ++kind) {
    report.calls[kind] = test::callsMade(static_cast<FileCall>(kind));
  }
  const std::string text = serialise(report);
  [[maybe_unused]] const ssize_t put = ::write(reportFd, text.data(), text.size());
  return 0;
}

// Reads the output and the report to their ends; the child is killed if it has not ended
// within the limit.
ChildEnd runChild(const ChildRun& request, const test::TempDir& dir) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  test::LaunchedProcess child({.directory = dir.path(), .inputBytes = request.keys, .inChild = [&] {
                                 ::close(report[0]);
                                 return runInChild(request, report[1]);
                               }});
  ::close(report[1]);
  std::string reportText;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (report[0] >= 0 && std::chrono::steady_clock::now() < deadline) {
    if (!child.pump(std::chrono::milliseconds(100), report[0])) continue;
    char buffer[4096];
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    if (got > 0) {
      reportText.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(report[0]);
      report[0] = -1;
    }
  }
  if (report[0] >= 0) ::close(report[0]);
  child.wait(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
      deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
  ChildEnd end;
  end.status = child.status().value_or(0);
  end.output = child.output();
  end.reported = !reportText.empty();
  if (end.reported) end.report = deserialise(reportText);
  return end;
}

// Runs standing in for the ways the conversion run cannot be made to end from outside.
void fatalWhileWriting() {
  openFile(String{"QZX.DAT"}, 1, OpenMode::Output);
  putByte(1, '7');
  raiseError(fatal::StringSpaceCorrupt);
}
void outOfMemoryWhileWriting() {
  openFile(String{"QZX.DAT"}, 1, OpenMode::Output);
  putByte(1, '7');
  throw std::bad_alloc{};
}
void startUpFailure() { raiseError(startup::FarHeapCorrupt); }
void lowLevelFailure() { raiseError(lowlevel::IntegerDivideByZero); }

struct Ending {
  const char* name;
  ChildRun run;
  bool withDataFiles = true;
  int exitCode = 0;
};

const Ending kEndings[] = {
    {"normal end", {}},
    {"abort", {.keys = "q"}},
    {"invalid switch", {.arguments = {"/X"}}},
    {"no key at all", {.keys = ""}},
    {"file not found", {}, false},
    {"disk full while writing", {.faults = {{FileCall::Write, 1, 0, 0}}}},
    {"write failure while writing", {.faults = {{FileCall::Write, 1, EIO}}}},
    {"rename refused", {.faults = {{FileCall::Rename, 2, EACCES}}}},
    {"fatal failure while writing", {.run = &fatalWhileWriting}},
    {"out of memory while writing", {.run = &outOfMemoryWhileWriting}},
    {"start-up failure", {.run = &startUpFailure}},
    {"low-level failure", {.run = &lowLevelFailure}, true, 255},
};

TEST(RunEndings, NoDescriptorThreadOrNewFileOutlivesTheRun) {
  const test::DataFiles old = test::version10Examples();
  const test::DataFiles converted = test::convertedByARun(old);
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    test::TempDir dir;
    if (ending.withDataFiles) test::putDataFiles(dir, old);
    const ChildEnd end = runChild(ending.run, dir);
    ASSERT_TRUE(end.reported) << "status " << end.status << "\n" << end.output;
    EXPECT_EQ(end.report.exitCode, ending.exitCode) << end.output;
    EXPECT_EQ(end.report.descriptorsAfter, end.report.descriptorsBefore);
    EXPECT_EQ(end.report.threadsAfter, end.report.threadsBefore);
    if (ending.withDataFiles) {
      EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, old, converted));
    } else {
      EXPECT_EQ(dir.listing(), "");
    }
  }
}

// A reference run counts the file calls of a whole conversion; then a termination signal
// arrives just before each one of them in turn.
class RunEndings_SignalAtEveryFileCall : public testing::TestWithParam<test::DataFiles (*)()> {};

TEST_P(RunEndings_SignalAtEveryFileCall, EndsTheRunInOrder) {
  const test::DataFiles old = GetParam()();
  const test::DataFiles converted = test::convertedByARun(old);
  test::TempDir reference;
  test::putDataFiles(reference, old);
  const ChildEnd counted = runChild({}, reference);
  ASSERT_TRUE(counted.reported);
  ASSERT_EQ(test::dataFilesIn(reference), converted);
  constexpr std::array kSignals{SIGTERM, SIGHUP, SIGQUIT};
  unsigned moments = 0;
  for (std::size_t kind = 0; kind < test::kFileCallKinds; ++kind) {
    for (unsigned nth = 1; nth <= counted.report.calls[kind]; ++nth, ++moments) {
      const int signal = kSignals[moments % kSignals.size()];
      SCOPED_TRACE("signal " + std::to_string(signal) + " at call " + std::to_string(nth) +
                   " of kind " + std::to_string(kind));
      test::TempDir dir;
      test::putDataFiles(dir, old);
      const ChildEnd end =
          runChild({.faults = {{static_cast<FileCall>(kind), nth, 0, {}, signal}}}, dir);
      EXPECT_FALSE(end.reported) << "the run went on to its end";
      EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal)
          << "status " << end.status;
      EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, old, converted));
    }
  }
  EXPECT_GT(moments, 20u);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, RunEndings_SignalAtEveryFileCall,
                         testing::Values(&test::version10Examples, &test::version10FullList),
                         [](const auto& row) { return row.index == 0 ? "Examples" : "FullList"; });

}  // namespace
}  // namespace qzx
