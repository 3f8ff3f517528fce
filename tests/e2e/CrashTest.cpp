// A run killed outright (SIGKILL, which nothing can catch) at many moments from the key press
// to its end: each data file is byte for byte its old or its new contents, whatever else is
// left is only a replacement file that no run takes for a data file, and the next run
// converts what is left, tidies the leftover away and ends with both files in version 1.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "host/ReplacementName.h"
#include "support/DataFiles.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMoments = 30;

// Starts the program with the key already waiting in a pipe.
pid_t startWithTheKey(const test::TempDir& dir) {
  const test::BackgroundRun run = test::startInBackground(dir.path());
  [[maybe_unused]] const ssize_t put = ::write(run.input, "x", 1);
  ::close(run.input);
  return run.pid;
}

Clock::duration wholeRunTime(const test::DataFiles& old) {
  test::TempDir dir;
  test::putDataFiles(dir, old);
  const auto start = Clock::now();
  const pid_t pid = startWithTheKey(dir);
  ::waitpid(pid, nullptr, 0);
  return Clock::now() - start;
}

// Every name but the data files must be a replacement file's.
std::string namesThatAreNotReplacements(const test::TempDir& dir) {
  std::istringstream listing(dir.listing());
  std::string strangers;
  for (std::string name; std::getline(listing, name);) {
    if (name != "QZX.DAT" && name != "PROGRAMS.DAT" && !host::replacementProcessId(name)) {
      strangers += name + "\n";
    }
  }
  return strangers;
}

class KilledRun : public testing::TestWithParam<test::DataFiles (*)()> {};

TEST_P(KilledRun, LeavesOldOrNewAndTheNextRunFinishes) {
  const test::DataFiles old = GetParam()();
  const test::DataFiles converted = test::convertedByARun(old);
  const Clock::duration span = wholeRunTime(old) * 11 / 10;
  for (int moment = 0; moment <= kMoments; ++moment) {
    const Clock::duration delay = span * moment / kMoments;
    SCOPED_TRACE("killed after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                 " us");
    test::TempDir dir;
    test::putDataFiles(dir, old);
    const pid_t pid = startWithTheKey(dir);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const test::DataFiles left = test::dataFilesIn(dir);
    EXPECT_TRUE(left.settings == old.settings || left.settings == converted.settings)
        << test::hex(left.settings);
    EXPECT_TRUE(left.programs == old.programs || left.programs == converted.programs)
        << test::hex(left.programs);
    EXPECT_EQ(namesThatAreNotReplacements(dir), "");

    const test::RunResult next =
        test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
    EXPECT_EQ(next.exitCode, 0) << next.standardOutput;
    EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, converted, converted));
  }
}

INSTANTIATE_TEST_SUITE_P(DataFiles, KilledRun,
                         testing::Values(&test::version10Examples, &test::version10FullList),
                         [](const auto& row) { return row.index == 0 ? "Examples" : "FullList"; });

}  // namespace
}  // namespace qzx
