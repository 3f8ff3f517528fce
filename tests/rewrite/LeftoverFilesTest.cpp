// The leftovers of killed runs: which names are this program's own, which of them the next
// run removes, and everything alike that it must leave alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "rewrite/HostFile.h"
#include "rewrite/LeftoverFiles.h"
#include "rewrite/ReplacementFile.h"
#include "rewrite/ReplacementName.h"
#include "support/FaultPlan.h"
#include "support/Launcher.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

using test::callsMade;
using test::clearFaults;
using test::FileCall;
using test::planFault;

struct NameCase {
  const char* name;
  std::optional<std::uint32_t> maker;
};

// Only the exact pattern carries a process id; a name alike in any other way is not ours.
const NameCase kNames[] = {
    {"QZ00A3F1.N00", 0xA3F1},   {"QZFFFFFF.NFF", 0xFFFFFF}, {"QZ000001.N7C", 1},
    {"QZ00a3f1.N00", {}},       {"qz00A3F1.N00", {}},       {"QZ00A3F1.n00", {}},
    {"QZ00A3F1.N0", {}},        {"QZ00A3F1.N000", {}},      {"QZ0A3F1.N00", {}},
    {"QZ00A3F1.N0G", {}},       {"QZ00A3F1-N00", {}},       {"XQZ00A3F1.N00", {}},
    {"QZ00A3F1.N00~", {}},      {"QZ00A3F1.N00.bak", {}},   {"QZ+0A3F1.N00", {}},
    {"QZ 0A3F1.N00", {}},       {"QZX.DAT", {}},            {"PROGRAMS.DAT", {}},
    {"", {}},
};

TEST(ReplacementName, OnlyTheExactPatternNamesAMaker) {
  for (const NameCase& row : kNames) {
    EXPECT_EQ(replacementProcessId(row.name), row.maker) << '"' << row.name << '"';
  }
}

TEST(ReplacementName, EveryNameMadeIsReadBackWithItsMaker) {
  for (const std::uint32_t pid : {1u, 0xA3F1u, 4194304u, 0xFFFFFFu}) {
    for (const unsigned sequence : {0u, 0x7Fu, 0xFFu, 0x100u}) {
      const std::string name = replacementName(pid, sequence);
      EXPECT_EQ(name.size(), 12u) << name;
      EXPECT_EQ(replacementProcessId(name), pid) << name;
    }
  }
}

// A run killed between naming its new file and putting it in place (before that, the file has
// no name to leave): the file stays, marked and unlocked.
std::string killedRunsLeftover(const test::TempDir& dir) {
  const std::string before = dir.listing();
  test::LaunchedProcess run({.input = test::Input::Nothing,
                             .output = test::Output::Nowhere,
                             .errors = test::Output::Nowhere,
                             .inChild = [&dir] {
                               clearFaults();
                               planFault({FileCall::Rename, 1, 0, {}, SIGKILL});
                               const FoundTarget found = findWriteTarget((dir / "DATA").string());
                               auto* file = new ReplacementFile;  // the process dies with it
                               if (file->create(found.target) != HostErrorClass::None) return 1;
                               file->commit();
                               return 1;
                             }});
  const int status = run.wait(std::chrono::seconds(10)).value_or(0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed at its rename";
  std::istringstream after{dir.listing()};
  for (std::string name; std::getline(after, name);) {
    if (before.find(name + "\n") == std::string::npos) return name;
  }
  ADD_FAILURE() << "the killed run left no file";
  return "";
}

class LeftoverTidyUp : public ::testing::Test {
 protected:
  void SetUp() override {
    clearFaults();
    dir.write("DATA", "data");
  }
  void TearDown() override { clearFaults(); }

  test::TempDir dir;
};

// What only looks like this program's own is kept: the user's files of such names, links
// and directories of such names, and a live run's new file.
TEST_F(LeftoverTidyUp, RemovesOnlyWhatAKilledRunOfThisProgramLeft) {
  dir.write("QZ0ABCDE.N00", "notes");
  dir.write(replacementName(static_cast<std::uint32_t>(::getpid()), 7), "this process");
  dir.write(replacementName(0, 0), "process zero");
  dir.write(replacementName(0x7FFFFE, 0xA7), "no such process");
  dir.write("QZ00a3f1.N00", "alike");
  dir.write(replacementName(1, 1) + ".bak", "alike");
  std::filesystem::create_directory(dir / replacementName(1, 3));
  const FoundTarget found = findWriteTarget((dir / "DATA").string());
  ReplacementFile live;  // a run writing now, named from the start: its lock says so
  planFault({FileCall::Open, callsMade(FileCall::Open) + 1,
             EOPNOTSUPP});  // a file system without unnamed files
  ASSERT_EQ(live.create(found.target), HostErrorClass::None);
  const std::string liveName = std::filesystem::path(live.newPath()).filename().string();
  const std::string killed = killedRunsLeftover(dir);  // its run tidied first: all kept
  std::filesystem::create_symlink(killed, dir / replacementName(1, 2));
  std::string expected = dir.listing();
  expected.erase(expected.find(killed + "\n"), killed.size() + 1);

  removeLeftoverReplacements(dir.path().string());

  EXPECT_EQ(dir.listing(), expected) << "the killed run's file alone is gone";
  EXPECT_TRUE(dir.exists(liveName));
  EXPECT_EQ(dir.read("QZ0ABCDE.N00"), "notes");
  EXPECT_EQ(dir.read("DATA"), "data");
}

TEST_F(LeftoverTidyUp, LeavesAnotherUsersLeftoverAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  const std::string name = killedRunsLeftover(dir);
  ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
  removeLeftoverReplacements(dir.path().string());
  EXPECT_TRUE(dir.exists(name));
}

TEST_F(LeftoverTidyUp, ADirectoryThatCannotBeListedOrANameThatStaysIsNoFailure) {
  const std::string name = killedRunsLeftover(dir);
  for (const FileCall refused : {FileCall::ListDirectory, FileCall::Unlink}) {
    clearFaults();
    planFault({refused, 1, EACCES});
    const FoundTarget found = findWriteTarget((dir / "DATA").string());
    ReplacementFile file;
    ASSERT_EQ(file.create(found.target), HostErrorClass::None);
    EXPECT_TRUE(dir.exists(name));
    ASSERT_EQ(file.write({reinterpret_cast<const Byte*>("new"), 3}), HostErrorClass::None);
    ASSERT_EQ(file.commit(), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), "new");
  }
}

// The tidy-up comes with the next open for writing, in the directory of the file written,
// and nowhere else.
TEST_F(LeftoverTidyUp, OpeningForWritingTidiesThatDirectoryOnly) {
  test::TempDir other;
  other.write("DATA", "elsewhere");
  const std::string elsewhere = killedRunsLeftover(other);
  const std::string here = killedRunsLeftover(dir);
  const FoundTarget found = findWriteTarget((dir / "DATA").string());
  ReplacementFile file;
  ASSERT_EQ(file.create(found.target), HostErrorClass::None);
  EXPECT_FALSE(dir.exists(here));
  EXPECT_TRUE(other.exists(elsewhere));
  EXPECT_EQ(dir.read("DATA"), "data");
}

}  // namespace
}  // namespace qzx::host
