// A run killed outright while it writes the program list's new file leaves no file of its own
// in the directory: the new file has no name until its contents are on the disk, just before
// the rename. Only a kill between naming it and the rename leaves it, and the next run tidies
// it away and converts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "rewrite/ReplacementName.h"
#include "support/DataFiles.h"
#include "support/SystemCallFault.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

std::string replacementsIn(const test::TempDir& dir) {
  std::istringstream listing(dir.listing());
  std::string found;
  for (std::string name; std::getline(listing, name);) {
    if (host::replacementProcessId(name)) found += name + "\n";
  }
  return found;
}

struct Moment {
  const char* call;
  unsigned nth;
  bool named;  // killed after the name was given, before the rename
};

TEST(KilledWhileWriting, TheListsNewFileLeavesNoNameBeforeItsCommit) {
  if (!test::systemCallFaultsAvailable()) GTEST_SKIP() << "strace cannot trace processes here";
  const test::DataFiles old = test::version10FullList();
  const test::DataFiles converted = test::convertedByARun(old);
  // Each kill comes as the call begins, so the call is never made.
  const Moment moments[] = {
      {"fchown", 1, false}, {"fchmod", 1, false}, {"write", 1, false}, {"write", 2, false},
      {"write", 3, false},  {"write", 4, false},  {"fsync", 1, false}, {"linkat", 1, false},
      {"close", 1, true},   {"rename", 1, true},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(std::string("killed at ") + moment.call + " " + std::to_string(moment.nth));
    test::TempDir dir;
    test::putDataFiles(dir, old);
    const test::FaultedRun killed = test::runWithSystemCallFault(
        {.arguments = {}, .standardInput = "x", .directory = dir.path()},
        {.call = moment.call, .file = test::kSecondNewFile, .nth = moment.nth, .signal = "KILL"});
    ASSERT_TRUE(killed.placed) << "the kill met another call:\n" << killed.trace;
    ASSERT_NE(killed.trace.find("killed by SIGKILL"), std::string::npos) << killed.trace;
    ASSERT_EQ(killed.run.exitCode, -1) << "the run was killed";

    const test::DataFiles left = test::dataFilesIn(dir);
    EXPECT_EQ(test::hex(left.settings), test::hex(converted.settings));
    EXPECT_EQ(test::hex(left.programs), test::hex(old.programs));
    const std::string leftover = replacementsIn(dir);
    if (moment.named) {
      EXPECT_NE(leftover, "") << "named before the close";
    } else {
      EXPECT_EQ(leftover, "") << "a name while the file was written";
    }

    const test::RunResult next =
        test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
    EXPECT_EQ(next.exitCode, 0) << next.standardOutput;
    EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, converted, converted));
  }
}

}  // namespace
}  // namespace qzx
