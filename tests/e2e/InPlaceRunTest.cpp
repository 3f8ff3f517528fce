// Whole runs on data files that the program writes in place (each has a second hard link, so
// a new file could not take its place and keep it the same file): a failure at any step of
// the rewrite puts the old contents back byte for byte; a run killed at any step leaves a
// rollback copy that the next run heals the file with before it converts it; and nothing
// stray is left in the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/RedirectedRunTexts.h"
#include "support/SystemCallFault.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::SystemCallFault;
using test::TempDir;

const char* const kDataFiles[] = {"QZX.DAT", "PROGRAMS.DAT"};
const std::string kListing = "LINK.PROGRAMS.DAT\nLINK.QZX.DAT\nPROGRAMS.DAT\nQZX.DAT\n";

void putLinkedExamples(const TempDir& dir) {
  test::putVersion10Examples(dir);
  for (const char* name : kDataFiles) {
    std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
  }
}

// Each data file and its second link hold the same bytes, those of that version.
void expectFiles(const TempDir& dir, const char* settingsVersion, const char* listVersion) {
  EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile(settingsVersion, "QZX.DAT")));
  EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(test::exampleFile(listVersion, "PROGRAMS.DAT")));
  for (const char* name : kDataFiles) {
    EXPECT_EQ(hex(dir.read(std::string("LINK.") + name)), hex(dir.read(name))) << name;
  }
  EXPECT_EQ(dir.listing(), kListing) << "no rollback copy or new file left";
}

test::RunResult plainRun(const TempDir& dir) {
  return test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
}

class InPlaceRun : public testing::Test {
 protected:
  void SetUp() override { QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable()); }
};

struct StepFault {
  const char* step;
  SystemCallFault fault;
  const char* report;
  bool settingsConverted;
};

TEST_F(InPlaceRun, AFailureAtAnyStepPutsTheOldContentsBack) {
  const StepFault faults[] = {
      {"settings written over", {"pwrite64", "QZX.DAT", 1}, "Device I/O error", false},
      {"settings written over, no room", {"pwrite64", "QZX.DAT", 1, "ENOSPC"}, "Disk full", false},
      {"settings cut to their new length", {"ftruncate", "QZX.DAT", 1}, "Device I/O error", false},
      {"settings flushed", {"fsync", "QZX.DAT", 1}, "Device I/O error", false},
      {"settings flushed, no room", {"fsync", "QZX.DAT", 1, "ENOSPC"}, "Disk full", false},
      {"list written over", {"pwrite64", "PROGRAMS.DAT", 1}, "Device I/O error", true},
      {"list cut to its new length",
       {"ftruncate", "PROGRAMS.DAT", 1, "EROFS"},
       "Permission denied",
       true},
  };
  for (const StepFault& c : faults) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    putLinkedExamples(dir);
    const test::FaultedRun faulted = test::runWithSystemCallFault(
        {.arguments = {}, .standardInput = "x", .directory = dir.path()}, c.fault);
    ASSERT_EQ(faulted.injected.size(), 1u) << faulted.trace;
    EXPECT_EQ(hex(test::maskedLocation(faulted.run.standardOutput)), hex(test::failure(c.report)));
    expectFiles(dir, c.settingsConverted ? "version-1.1" : "version-1.0", "version-1.0");
  }
}

TEST_F(InPlaceRun, ARunKilledAtAnyStepIsHealedAndConvertedByTheNext) {
  const SystemCallFault kills[] = {
      {"pwrite64", "QZX.DAT", 1},       {"ftruncate", "QZX.DAT", 1},
      {"fsync", "QZX.DAT", 1},          {"pwrite64", "PROGRAMS.DAT", 1},
      {"ftruncate", "PROGRAMS.DAT", 1}, {"fsync", "PROGRAMS.DAT", 1},
  };
  for (SystemCallFault kill : kills) {
    kill.signal = "KILL";
    SCOPED_TRACE(kill.call + " of " + kill.file);
    TempDir dir;
    putLinkedExamples(dir);
    const test::FaultedRun killed = test::runWithSystemCallFault(
        {.arguments = {}, .standardInput = "x", .directory = dir.path()}, kill);
    ASSERT_NE(killed.trace.find("killed by SIGKILL"), std::string::npos) << killed.trace;
    EXPECT_NE(dir.listing(), kListing) << "the killed run's rollback copy stands";

    const test::RunResult next = plainRun(dir);
    EXPECT_EQ(hex(test::maskedLocation(next.standardOutput)), hex(test::success()));
    expectFiles(dir, "version-1.1", "version-1.1");
  }
}

}  // namespace
}  // namespace qzx
