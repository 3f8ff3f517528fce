// A program list with a second hard link is rewritten in place, in the same file, so that
// both of its names keep seeing one file. A run killed outright (SIGKILL, sent by strace as a
// call begins) at each call it makes on the list, on the list's directory and on the list's
// rollback copy, then a second run: the list holds its new contents under both names, the
// settings file its own, and no rollback copy is left beside the list or in the state
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "rewrite/RollbackFormat.h"
#include "support/DataFiles.h"
#include "support/ProgramRun.h"
#include "support/SystemCallFault.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

constexpr const char* kLink = "LINK.DAT";

// How often the run made each call, from a trace: "PID name(arguments) = result" lines (a
// call that another thread interrupted shows once more as "<... name resumed>", not counted).
std::map<std::string, unsigned> callsIn(const std::string& trace) {
  std::map<std::string, unsigned> counts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // strace pads the process id to a width of its own.
    const std::size_t start = line.find_first_not_of(' ', line.find(' '));
    const std::size_t open = line.find('(');
    if (start == std::string::npos || open == std::string::npos || open < start) continue;
    const std::string name = line.substr(start, open - start);
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;
    }
    ++counts[name];
  }
  return counts;
}

class InPlaceCrash : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::systemCallFaultsAvailable()) GTEST_SKIP() << "strace cannot trace here";
    old = test::version10FullList();
    converted = test::convertedByARun(old);
  }

  // A fresh directory with both data files and a second name for the list; the name the
  // list's rollback copy takes.
  std::string prepare(const test::TempDir& dir) const {
    test::putDataFiles(dir, old);
    std::filesystem::create_hard_link(dir / "PROGRAMS.DAT", dir / kLink);
    return host::besideCopyName("PROGRAMS.DAT", 0);
  }

  test::RunRequest run(const test::TempDir& dir, const test::TempDir& state) const {
    return {.arguments = {},
            .standardInput = "x",
            .directory = dir.path(),
            .environment = {"XDG_STATE_HOME=" + state.path().string()}};
  }

  // "PROGRAMS.DAT", "." or the copy's name: what the calls counted and killed touch.
  static std::string fileOf(const std::string& which, const std::string& copyName) {
    return which == "copy" ? copyName : which;
  }

  test::DataFiles old;
  test::DataFiles converted;
};

TEST_F(InPlaceCrash, KilledAtAnyCallTheNextRunLeavesTheNewListUnderBothNames) {
  unsigned killed = 0;
  for (const std::string which : {"PROGRAMS.DAT", ".", "copy"}) {
    std::map<std::string, unsigned> calls;
    {
      test::TempDir dir;
      test::TempDir state;
      const std::string copyName = prepare(dir);
      const test::FaultedRun whole = test::runWithSystemCallFault(
          run(dir, state), {.call = "pwrite64", .file = fileOf(which, copyName), .nth = 65535});
      ASSERT_EQ(whole.run.exitCode, 0) << whole.run.standardOutput;
      ASSERT_EQ(test::readFile(dir / kLink), converted.programs) << "rewritten in place";
      calls = callsIn(whole.trace);
      ASSERT_FALSE(calls.empty()) << "no call traced on " << which << ":\n" << whole.trace;
    }
    for (const auto& [call, count] : calls) {
      for (unsigned nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE("killed at " + call + " #" + std::to_string(nth) + " on " + which);
        test::TempDir dir;
        test::TempDir state;
        const std::string copyName = prepare(dir);
        const test::FaultedRun dying = test::runWithSystemCallFault(
            run(dir, state),
            {.call = call, .file = fileOf(which, copyName), .nth = nth, .signal = "KILL"});
        if (dying.run.exitCode != 0) ++killed;

        const test::RunResult next = test::runRedirected(run(dir, state));
        EXPECT_EQ(next.exitCode, 0) << next.standardOutput;
        EXPECT_EQ(test::dataFilesIn(dir), converted);
        EXPECT_EQ(test::readFile(dir / kLink), converted.programs);
        EXPECT_EQ(dir.listing(), std::string(kLink) + "\nPROGRAMS.DAT\nQZX.DAT\n");
        EXPECT_FALSE(std::filesystem::exists(state / "qzxcnvt") &&
                     !std::filesystem::is_empty(state / "qzxcnvt"))
            << "a rollback copy left in the state directory";
      }
    }
  }
  EXPECT_GT(killed, 0u) << "strace killed no run";
}

}  // namespace
}  // namespace qzx
