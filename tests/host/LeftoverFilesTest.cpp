// The leftovers of killed runs: which names are this program's own, which of them the next
// run removes, and everything alike that it must leave alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "host/FileCalls.h"
#include "host/HostFile.h"
#include "host/LeftoverFiles.h"
#include "host/ReplacementFile.h"
#include "host/ReplacementName.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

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
    EXPECT_EQ(replacementMaker(row.name), row.maker) << '"' << row.name << '"';
  }
}

TEST(ReplacementName, EveryNameMadeIsReadBackWithItsMaker) {
  for (const std::uint32_t pid : {1u, 0xA3F1u, 4194304u, 0xFFFFFFu}) {
    for (const unsigned sequence : {0u, 0x7Fu, 0xFFu, 0x100u}) {
      const std::string name = replacementName(pid, sequence);
      EXPECT_EQ(name.size(), 12u) << name;
      EXPECT_EQ(replacementMaker(name), pid) << name;
    }
  }
}

// A process id that was a process a moment ago and is none now.
std::uint32_t endedProcessId() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return static_cast<std::uint32_t>(pid);
}

// A process that keeps running until the test ends.
class RunningProcess {
 public:
  RunningProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~RunningProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
};

class LeftoverTidyUp : public ::testing::Test {
 protected:
  void SetUp() override { clearFaults(); }
  void TearDown() override { clearFaults(); }

  std::string leftoverOf(std::uint32_t pid, unsigned sequence = 0) const {
    const std::string name = replacementName(pid, sequence);
    dir.write(name, "half of a new file");
    return name;
  }

  test::TempDir dir;
  RunningProcess running;
  const std::uint32_t ended = endedProcessId();
};

TEST_F(LeftoverTidyUp, RemovesOnlyRegularFilesOfEndedRunsOfThisUser) {
  dir.write("QZX.DAT", "data");
  const std::string own1 = leftoverOf(ended, 0);
  const std::string own2 = leftoverOf(ended, 0xA7);
  const std::string runningRun = leftoverOf(running.id());
  const std::string thisRun = leftoverOf(static_cast<std::uint32_t>(::getpid()));
  const std::string processZero = leftoverOf(0);
  char lowerCase[16];
  std::snprintf(lowerCase, sizeof lowerCase, "QZ%06x.N00", ended);
  dir.write(lowerCase, "alike");
  dir.write(replacementName(ended, 1) + ".bak", "alike");
  const std::string link = replacementName(ended, 2);
  std::filesystem::create_symlink("QZX.DAT", dir / link);
  const std::string directory = replacementName(ended, 3);
  std::filesystem::create_directory(dir / directory);
  const std::string before = dir.listing();

  removeLeftoverReplacements(dir.path().string());

  std::string expected = before;
  for (const std::string& gone : {own1, own2}) expected.erase(expected.find(gone + "\n"), 13);
  EXPECT_EQ(dir.listing(), expected);
  EXPECT_EQ(dir.read("QZX.DAT"), "data");
}

TEST_F(LeftoverTidyUp, LeavesAnotherUsersLeftoverAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  const std::string name = leftoverOf(ended);
  ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
  removeLeftoverReplacements(dir.path().string());
  EXPECT_TRUE(dir.exists(name));
}

TEST_F(LeftoverTidyUp, ADirectoryThatCannotBeListedOrANameThatStaysIsNoFailure) {
  const std::string name = leftoverOf(ended);
  dir.write("DATA", "old");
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
  const std::string elsewhere = replacementName(ended, 0);
  other.write(elsewhere, "another directory");
  const std::string here = leftoverOf(ended);
  dir.write("DATA", "old");
  const FoundTarget found = findWriteTarget((dir / "DATA").string());
  ReplacementFile file;
  ASSERT_EQ(file.create(found.target), HostErrorClass::None);
  EXPECT_FALSE(dir.exists(here));
  EXPECT_TRUE(other.exists(elsewhere));
  EXPECT_EQ(dir.read("DATA"), "old");
}

TEST(ProcessRunning, TellsARunningProcessFromAnEndedOne) {
  const RunningProcess running;
  EXPECT_TRUE(processRunning(running.id()));
  EXPECT_TRUE(processRunning(static_cast<std::uint32_t>(::getpid())));
  EXPECT_TRUE(processRunning(1));  // another user's process counts too
  EXPECT_FALSE(processRunning(endedProcessId()));
}

}  // namespace
}  // namespace qzx::host
