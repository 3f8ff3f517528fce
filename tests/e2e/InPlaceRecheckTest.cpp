// A run that writes a data file in place checks it again right before its first write and
// again before it cuts the file to its new length: an edit made after the run began its
// rewrite (its rollback copy on the disk, its tones, some 150 ms, still to come before the
// first write), or made between its write and its cut, is neither written over nor undone
// with the old contents. The run reports "Permission denied", the file keeps the edit under
// both its names, and no copy is left.
//
// The edit comes while strace holds the run: at the flush of the directory that makes the
// copy's name durable, the last call on the directory before the first write in place (which
// a rehearsal of the same run finds), or at its first look at the file's facts after its write
// in place.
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

// Which look at the settings file's facts is the first after its first write, counted among
// the looks at it.
unsigned firstLookAfterTheFirstWrite(const std::string& trace) {
  static const std::regex call{
      R"re(^\d+ +(\w+)\((?:\d+<[^>]*/QZX\.DAT>|AT_FDCWD<[^>]*>, "QZX\.DAT"))re"};
  std::istringstream lines(trace);
  unsigned looks = 0;
  bool written = false;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    if (m[1] == "pwrite64" || m[1] == "write") written = true;
    if (m[1] == "newfstatat") {
      ++looks;
      if (written) return looks;
    }
  }
  return 0;
}

// Where strace holds the run while the user edits the settings.
enum class Moment { BeforeTheFirstWrite, BeforeTheCut };

struct Hold {
  const char* name;
  Moment moment;
};
void PrintTo(const Hold& hold, std::ostream* os) { *os << hold.name; }

// The call to hold the run at, found for the moment from a rehearsal where it needs one.
test::HeldCall heldCallFor(Moment moment) {
  TempDir rehearsal;
  TempDir state;
  putSettingsLinked(rehearsal);
  const std::string trace = test::traceOfCalls(settingsRun(rehearsal, state), {".", "QZX.DAT"});
  if (moment == Moment::BeforeTheCut) {
    const unsigned look = firstLookAfterTheFirstWrite(trace);
    EXPECT_GT(look, 0u) << "no look at the file after its first write:\n" << trace;
    return {"newfstatat", "QZX.DAT", look};
  }
  const unsigned flush = lastDirectoryFlushBeforeTheFirstWrite(
      trace, std::filesystem::canonical(rehearsal.path()).string());
  EXPECT_GT(flush, 0u) << "no flush of the directory before the first write:\n" << trace;
  return {"fsync", ".", flush};
}

class EditDuringTheRewrite : public testing::TestWithParam<Hold> {};

TEST_P(EditDuringTheRewrite, TheEditSurvivesAndTheRunReportsPermissionDenied) {
  QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable());
  const std::string edit = test::anotherMenu().settings;
  const test::HeldCall at = heldCallFor(GetParam().moment);
  if (HasFailure()) return;

  TempDir dir;
  TempDir state;
  putSettingsLinked(dir);
  const test::HeldRun run = test::runHeldAt(settingsRun(dir, state), at,
                                            [&] { test::editInPlace(dir / "QZX.DAT", edit); });
  ASSERT_TRUE(run.held) << "the run was not held at " << at.call << " #" << at.nth;
  EXPECT_EQ(test::maskedLocation(run.run.standardOutput), test::failure("Permission denied"));
  EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(edit));
  EXPECT_EQ(hex(dir.read("LINK.QZX.DAT")), hex(edit));
  EXPECT_EQ(dir.listing(), kListing) << "no copy is left";
  EXPECT_FALSE(std::filesystem::exists(state / "qzxcnvt") &&
               !std::filesystem::is_empty(state / "qzxcnvt"));
}

INSTANTIATE_TEST_SUITE_P(Holds, EditDuringTheRewrite,
                         testing::Values(Hold{"after the copy is on the disk, before the tones "
                                              "and the first write",
                                              Moment::BeforeTheFirstWrite}),
                         [](const auto&) { return "BeforeTheFirstWrite"; });

// The edit comes after the run's own write: the file then holds neither what the run left
// nor the old contents, and keeps the user's edit.
INSTANTIATE_TEST_SUITE_P(HoldsBeforeTheCut, EditDuringTheRewrite,
                         testing::Values(Hold{"after the first write, before the cut",
                                              Moment::BeforeTheCut}),
                         [](const auto&) { return "BeforeTheCut"; });

}  // namespace
}  // namespace qzx
