// A run that writes a data file in place checks it again right before its first write: an
// edit made after the run began its rewrite (its rollback copy on the disk, its tones, some
// 150 ms, still to come before the first write) is not written over. The run reports
// "Permission denied", the file keeps the edit under both its names, and no copy is left.
//
// The edit comes while strace holds the run at the flush of the directory that makes the
// copy's name durable, the last call on the directory before the first write in place, which
// a rehearsal of the same run finds.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "e2e/LinkedDataFiles.h"
#include "e2e/RedirectedRunTexts.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

const std::string kListing = "LINK.QZX.DAT\nPROGRAMS.DAT\nQZX.DAT\n";

void putSettingsLinked(const TempDir& dir) {
  test::putVersion10Examples(dir);
  std::filesystem::create_hard_link(dir / "QZX.DAT", dir / "LINK.QZX.DAT");
}

test::RunRequest settingsRun(const TempDir& dir, const TempDir& state) {
  return {.arguments = {"/M"},
          .standardInput = "x",
          .directory = dir.path(),
          .environment = {"XDG_STATE_HOME=" + state.path().string()}};
}

// Which flush of the directory is the last one before the settings' first write, counted
// among the flushes of the directory, in a trace of the calls on both.
unsigned lastDirectoryFlushBeforeTheFirstWrite(const std::string& trace,
                                               const std::string& directory) {
  static const std::regex call{R"re(^\d+ +(\w+)\(\d+<([^>]*)>)re"};
  std::istringstream lines(trace);
  unsigned flushes = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    if ((m[1] == "pwrite64" || m[1] == "write") && m[2] == directory + "/QZX.DAT") return flushes;
    if (m[1] == "fsync" && m[2] == directory) ++flushes;
  }
  return 0;
}

TEST(EditDuringTheRewrite, TheEditSurvivesAndTheRunReportsPermissionDenied) {
  QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable());
  const std::string edit = test::anotherMenu().settings;
  unsigned flush = 0;
  {
    TempDir rehearsal;
    TempDir state;
    putSettingsLinked(rehearsal);
    const std::string trace = test::traceOfCalls(settingsRun(rehearsal, state), {".", "QZX.DAT"});
    flush = lastDirectoryFlushBeforeTheFirstWrite(
        trace, std::filesystem::canonical(rehearsal.path()).string());
    ASSERT_GT(flush, 0u) << "no flush of the directory before the first write:\n" << trace;
  }

  TempDir dir;
  TempDir state;
  putSettingsLinked(dir);
  const test::HeldRun run = test::runHeldAt(settingsRun(dir, state), {"fsync", ".", flush},
                                            [&] { test::editInPlace(dir / "QZX.DAT", edit); });
  ASSERT_TRUE(run.held) << "the run was not held at its flush";
  EXPECT_EQ(test::maskedLocation(run.run.standardOutput), test::failure("Permission denied"));
  EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(edit));
  EXPECT_EQ(hex(dir.read("LINK.QZX.DAT")), hex(edit));
  EXPECT_EQ(dir.listing(), kListing) << "no copy is left";
  EXPECT_FALSE(std::filesystem::exists(state / "qzxcnvt") &&
               !std::filesystem::is_empty(state / "qzxcnvt"));
}

}  // namespace
}  // namespace qzx
