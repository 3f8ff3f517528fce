// A run killed outright (SIGKILL, which nothing can catch) at many moments from the key press
// to its end: each data file is byte for byte its old or its new contents, whatever else is
// left is only a replacement file that no run takes for a data file, and the next run
// converts what is left, tidies the leftover away and ends with both files in version 1.1.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/DataFiles.h"
#include "support/Launcher.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMoments = 30;

// The program with the key already waiting in a pipe.
test::LaunchRequest withTheKey(const test::TempDir& dir) {
  return {.directory = dir.path(),
          .inputBytes = "x",
          .output = test::Output::Nowhere,
          .errors = test::Output::Nowhere};
}

Clock::duration wholeRunTime(const test::DataFiles& old) {
  test::TempDir dir;
  test::putDataFiles(dir, old);
  const auto start = Clock::now();
  test::LaunchedProcess run(withTheKey(dir));
  EXPECT_TRUE(run.wait(20s).has_value()) << "the whole run did not end";
  return Clock::now() - start;
}

class Crash : public testing::TestWithParam<test::DataFiles (*)()> {};

TEST_P(Crash, LeavesOldOrNewAndTheNextRunFinishes) {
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
    {
      test::LaunchedProcess run(withTheKey(dir));
      std::this_thread::sleep_for(delay);
      run.signal(SIGKILL);
      ASSERT_TRUE(run.wait(10s).has_value());
    }
    EXPECT_TRUE(test::eachOldOrNewBesideOnlyReplacements(dir, old, converted));

    const test::RunResult next =
        test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
    EXPECT_EQ(next.exitCode, 0) << next.standardOutput;
    EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, converted, converted));
  }
}

INSTANTIATE_TEST_SUITE_P(DataFiles, Crash,
                         testing::Values(&test::version10Examples, &test::version10FullList),
                         [](const auto& row) { return row.index == 0 ? "Examples" : "FullList"; });

}  // namespace
}  // namespace qzx
