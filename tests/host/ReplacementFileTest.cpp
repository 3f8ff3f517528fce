// The atomic replacement: its new file's name, its states, and that no failure and no
// discard ever touches the old file or leaves the new one behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <unistd.h>

#include "host/FileCalls.h"
#include "host/HostFile.h"
#include "host/ReplacementFile.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

using State = ReplacementFile::State;

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearFaults();
    dir.write("DATA", "old contents");
  }
  void TearDown() override { clearFaults(); }

  WriteTarget target(const char* name = "DATA") const {
    const FoundTarget found = findWriteTarget((dir / name).string());
    EXPECT_EQ(found.error, HostErrorClass::None);
    return found.target;
  }

  std::string newName(const ReplacementFile& file) const {
    return std::filesystem::path(file.newPath()).filename().string();
  }

  test::TempDir dir;
};

TEST_F(ReplacementFileTest, NewFileIsAnEightThreeNameWithTheProcessIdBesideTheTarget) {
  ReplacementFile file;
  ASSERT_EQ(file.create(target()), HostErrorClass::None);
  const std::string name = newName(file);
  char pid[8];
  std::snprintf(pid, sizeof pid, "%06X", static_cast<unsigned>(::getpid()));
  EXPECT_TRUE(std::regex_match(name, std::regex("QZ[0-9A-F]{6}\\.N[0-9A-F]{2}"))) << name;
  EXPECT_EQ(name.substr(2, 6), pid);
  EXPECT_EQ(std::filesystem::path(file.newPath()).parent_path(), dir.path());
  EXPECT_EQ(dir.listing(), "DATA\n" + name + "\n");
}

TEST_F(ReplacementFileTest, CommitReplacesTheOldFileInOneStep) {
  ReplacementFile file;
  ASSERT_EQ(file.create(target()), HostErrorClass::None);
  EXPECT_EQ(file.state(), State::Open);
  ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), "old contents");
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_EQ(file.state(), State::Committed);
  EXPECT_EQ(dir.read("DATA"), "new");
  EXPECT_EQ(dir.listing(), "DATA\n");
  file.discard();  // after the commit, nothing is left to remove
  EXPECT_EQ(dir.read("DATA"), "new");
}

TEST_F(ReplacementFileTest, DiscardRemovesOnlyTheNewFileAndIsHarmlessTwice) {
  {
    ReplacementFile file;
    ASSERT_EQ(file.create(target()), HostErrorClass::None);
    ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
    file.discard();
    EXPECT_EQ(file.state(), State::Removed);
    file.discard();
    EXPECT_EQ(file.commit(), HostErrorClass::None);  // nothing recorded, nothing done
    EXPECT_EQ(dir.read("DATA"), "old contents");
  }
  {
    ReplacementFile dropped;  // destroyed while open
    ASSERT_EQ(dropped.create(target()), HostErrorClass::None);
  }
  EXPECT_EQ(dir.listing(), "DATA\n");
  EXPECT_EQ(dir.read("DATA"), "old contents");
}

TEST_F(ReplacementFileTest, NameTakenByAnotherFileIsPassedOverAndLeftAlone) {
  std::string nextName;
  {
    ReplacementFile probe;
    ASSERT_EQ(probe.create(target()), HostErrorClass::None);
    nextName = newName(probe);
  }
  // The sequence number moves on by one for every new file.
  const auto sequence = static_cast<unsigned>(std::stoul(nextName.substr(10), nullptr, 16));
  char following[4];
  std::snprintf(following, sizeof following, "%02X", (sequence + 1) % 256);
  nextName.replace(10, 2, following);
  dir.write(nextName, "not ours");

  ReplacementFile file;
  ASSERT_EQ(file.create(target()), HostErrorClass::None);
  EXPECT_NE(newName(file), nextName);
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_EQ(dir.read(nextName), "not ours");
  EXPECT_EQ(dir.read("DATA"), "");
}

TEST_F(ReplacementFileTest, FailedFlushStillClosesAndKeepsTheFirstError) {
  ReplacementFile file;
  ASSERT_EQ(file.create(target()), HostErrorClass::None);
  ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
  const unsigned closesBefore = callsMade(FileCall::Close);
  planFault({FileCall::Sync, callsMade(FileCall::Sync) + 1, ENOSPC});
  planFault({FileCall::Close, closesBefore + 1, EIO});
  EXPECT_EQ(file.commit(), HostErrorClass::DiskFull);
  EXPECT_EQ(callsMade(FileCall::Close), closesBefore + 2) << "the file, then its lock's";
  EXPECT_EQ(file.state(), State::Removed);
  EXPECT_EQ(file.write(bytesOf("more")), HostErrorClass::DiskFull);
  EXPECT_EQ(file.commit(), HostErrorClass::DiskFull);
  EXPECT_EQ(dir.listing(), "DATA\n");
  EXPECT_EQ(dir.read("DATA"), "old contents");
}

TEST_F(ReplacementFileTest, FailedDirectoryFlushIsReportedAfterThePointOfNoReturn) {
  ReplacementFile file;
  ASSERT_EQ(file.create(target()), HostErrorClass::None);
  ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
  planFault({FileCall::Sync, callsMade(FileCall::Sync) + 2, EIO});
  EXPECT_EQ(file.commit(), HostErrorClass::OtherIo);
  EXPECT_EQ(file.state(), State::Committed);
  EXPECT_EQ(dir.read("DATA"), "new");
  EXPECT_EQ(dir.listing(), "DATA\n");
}

TEST_F(ReplacementFileTest, FileSystemWithoutOwnersOrModesIsNoFailure) {
  planFault({FileCall::Fchown, 1, EPERM});
  planFault({FileCall::Fchmod, 1, EOPNOTSUPP});
  ReplacementFile file;
  ASSERT_EQ(file.create(target()), HostErrorClass::None);
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), "");
}

// What a later run's tidy-up asks for, seen from outside: the mark, and a lock held.
struct Proof {
  bool marked = false;
  bool locked = false;
};

Proof proofOf(const std::filesystem::path& path) {
  Proof proof;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return proof;
  char value[64];
  proof.marked = ::fgetxattr(fd, "user.qzxcnvt.replacement", value, sizeof value) > 0;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  proof.locked = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  ::close(fd);
  return proof;
}

// Made unnamed where the file system allows, or named at once where it makes no unnamed
// files: either way the name, once there, leads to a file locked and marked by its maker;
// the data file keeps no mark once the new contents stand in its place.
TEST_F(ReplacementFileTest, ANewFileIsLockedAndMarkedWhileItHasItsName) {
  for (const int unnamedRefusal : {0, EOPNOTSUPP, EISDIR}) {
    SCOPED_TRACE(unnamedRefusal);
    dir.write("DATA", "old contents");
    clearFaults();
    if (unnamedRefusal != 0) planFault({FileCall::Open, 1, unnamedRefusal});
    ReplacementFile file;
    ASSERT_EQ(file.create(target()), HostErrorClass::None);
    const Proof whileWritten = proofOf(file.newPath());
    if (!whileWritten.marked) GTEST_SKIP() << "this file system takes no extended attribute";
    EXPECT_TRUE(whileWritten.locked);
    ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
    ASSERT_EQ(file.commit(), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), "new");
    const Proof afterwards = proofOf(dir / "DATA");
    EXPECT_FALSE(afterwards.marked || afterwards.locked);
    EXPECT_EQ(dir.listing(), "DATA\n");
  }
}

TEST_F(ReplacementFileTest, ANameThatCannotBeGivenOrOpenedLeavesNothing) {
  struct Row {
    FileCall call;
    unsigned nth;
    int error;
    HostErrorClass expected;
  };
  for (const Row row : {Row{FileCall::Linkat, 1, ENOSPC, HostErrorClass::NoDirectoryEntry},
                        Row{FileCall::Linkat, 1, EIO, HostErrorClass::OtherIo},
                        Row{FileCall::Open, 2, EIO, HostErrorClass::OtherIo},
                        Row{FileCall::Open, 2, EACCES, HostErrorClass::AccessDenied}}) {
    clearFaults();
    planFault({row.call, row.nth, row.error});
    ReplacementFile file;
    EXPECT_EQ(file.create(target()), row.expected) << row.error;
    EXPECT_EQ(file.state(), State::Removed);
    EXPECT_EQ(dir.listing(), "DATA\n");
    EXPECT_EQ(dir.read("DATA"), "old contents");
  }
}

// Without /proc (a bare chroot, a minimal container) or where the link is refused, the unnamed
// file cannot be given its name: a named one is made instead, and the run converts. Where the
// named one is refused too, that refusal is what is reported.
TEST_F(ReplacementFileTest, UnnamedFileThatCannotBeLinkedGivesWayToANamedOne) {
  for (const int refusal : {ENOENT, EACCES, EPERM}) {
    SCOPED_TRACE(refusal);
    clearFaults();
    dir.write("DATA", "old contents");
    planFault({FileCall::Linkat, 1, refusal});
    ReplacementFile file;
    ASSERT_EQ(file.create(target()), HostErrorClass::None);
    EXPECT_EQ(file.state(), State::Open);
    EXPECT_TRUE(std::regex_match(newName(file), std::regex("QZ[0-9A-F]{6}\\.N[0-9A-F]{2}")));
    EXPECT_EQ(dir.listing(), "DATA\n" + newName(file) + "\n");
    ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
    ASSERT_EQ(file.commit(), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), "new");
    EXPECT_EQ(dir.listing(), "DATA\n");
  }
  struct Row {
    int namedRefusal;
    HostErrorClass expected;
  };
  for (const Row row :
       {Row{EACCES, HostErrorClass::AccessDenied}, Row{ENOSPC, HostErrorClass::NoDirectoryEntry},
        Row{EIO, HostErrorClass::OtherIo}}) {
    SCOPED_TRACE(row.namedRefusal);
    clearFaults();
    dir.write("DATA", "old contents");
    planFault({FileCall::Linkat, 1, ENOENT});
    planFault({FileCall::Open, 2, row.namedRefusal});  // the named file's exclusive create
    ReplacementFile file;
    EXPECT_EQ(file.create(target()), row.expected);
    EXPECT_EQ(file.state(), State::Removed);
    EXPECT_EQ(dir.listing(), "DATA\n");
    EXPECT_EQ(dir.read("DATA"), "old contents");
  }
}

}  // namespace
}  // namespace qzx::host
