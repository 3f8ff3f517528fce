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

#include "rewrite/HostFile.h"
#include "rewrite/ReplacementFile.h"
#include "support/FaultPlan.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

using test::callsMade;
using test::clearFaults;
using test::FileCall;
using test::planFault;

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

// Unnamed while it is written, where the file system makes such files, so that a killed run
// leaves nothing; named at once where it does not. The name, given at the latest at the
// commit, is an 8.3 name holding the process id, beside the target.
TEST_F(ReplacementFileTest, NewFileIsNamedOnlyAtTheCommitWithAnEightThreeNameOfThisProcess) {
  char pid[8];
  std::snprintf(pid, sizeof pid, "%06X", static_cast<unsigned>(::getpid()));
  for (const int unnamedRefusal : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(unnamedRefusal);
    clearFaults();
    dir.write("DATA", "old contents");
    if (unnamedRefusal != 0) planFault({FileCall::Open, 1, unnamedRefusal});
    ReplacementFile file;
    ASSERT_EQ(file.create(target()), HostErrorClass::None);
    ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
    const std::string whileWritten = dir.listing();
    EXPECT_EQ(whileWritten == "DATA\n", unnamedRefusal == 0) << whileWritten;
    planFault({FileCall::Rename, callsMade(FileCall::Rename) + 1, EIO});
    EXPECT_EQ(file.commit(), HostErrorClass::OtherIo);
    const std::string name = newName(file);
    EXPECT_TRUE(std::regex_match(name, std::regex("QZ[0-9A-F]{6}\\.N[0-9A-F]{2}"))) << name;
    EXPECT_EQ(name.substr(2, 6), pid);
    EXPECT_EQ(std::filesystem::path(file.newPath()).parent_path(), dir.path());
    EXPECT_EQ(dir.listing(), "DATA\n");
    EXPECT_EQ(dir.read("DATA"), "old contents");
  }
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
    planFault({FileCall::Rename, callsMade(FileCall::Rename) + 1, EIO});
    ASSERT_EQ(probe.commit(), HostErrorClass::OtherIo);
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
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_FALSE(newName(file).empty());
  EXPECT_NE(newName(file), nextName);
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
    if (unnamedRefusal == 0) {
      EXPECT_EQ(dir.listing(), "DATA\n") << "no name while it is written";
    } else {
      const Proof whileWritten = proofOf(file.newPath());
      if (!whileWritten.marked) GTEST_SKIP() << "this file system takes no extended attribute";
      EXPECT_TRUE(whileWritten.locked);
    }
    ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
    ASSERT_EQ(file.commit(), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), "new");
    const Proof afterwards = proofOf(dir / "DATA");
    EXPECT_FALSE(afterwards.marked || afterwards.locked);
    EXPECT_EQ(dir.listing(), "DATA\n");
  }
}

// The name is given at the commit; a name that cannot be given leaves nothing, and tells the
// caller whether the place refused a new entry (the file may then be written in place).
TEST_F(ReplacementFileTest, ANameThatCannotBeGivenAtTheCommitLeavesNothing) {
  struct Row {
    int error;
    HostErrorClass expected;
    bool refusedByThePlace;
  };
  for (const Row row : {Row{ENOSPC, HostErrorClass::NoDirectoryEntry, true},
                        Row{EACCES, HostErrorClass::AccessDenied, true},
                        Row{ENOENT, HostErrorClass::PathNotFound, true},
                        Row{EIO, HostErrorClass::OtherIo, false}}) {
    SCOPED_TRACE(row.error);
    clearFaults();
    dir.write("DATA", "old contents");
    planFault({FileCall::Linkat, 1, row.error});
    ReplacementFile file;
    ASSERT_EQ(file.create(target()), HostErrorClass::None);
    ASSERT_EQ(file.write(bytesOf("new")), HostErrorClass::None);
    EXPECT_EQ(file.commit(), row.expected);
    EXPECT_EQ(file.state(), State::Removed);
    EXPECT_EQ(file.renameRefused(), row.refusedByThePlace);
    EXPECT_EQ(dir.listing(), "DATA\n");
    EXPECT_EQ(dir.read("DATA"), "old contents");
  }
}

// Without /proc (a bare chroot, a minimal container) an unnamed file could never be given its
// name: a named one is made at once instead, and the run converts. Where the named one is
// refused too, that refusal is what is reported.
TEST_F(ReplacementFileTest, UnnamedFileThatCouldNotBeNamedLaterGivesWayToANamedOne) {
  {
    const WriteTarget data = target();
    planFault({FileCall::Lstat, callsMade(FileCall::Lstat) + 1, ENOENT});  // the entry in /proc
    ReplacementFile file;
    ASSERT_EQ(file.create(data), HostErrorClass::None);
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
    const WriteTarget data = target();
    planFault({FileCall::Lstat, callsMade(FileCall::Lstat) + 1, ENOENT});
    planFault({FileCall::Open, callsMade(FileCall::Open) + 2, row.namedRefusal});  // named create
    ReplacementFile file;
    EXPECT_EQ(file.create(data), row.expected);
    EXPECT_EQ(file.state(), State::Removed);
    EXPECT_EQ(dir.listing(), "DATA\n");
    EXPECT_EQ(dir.read("DATA"), "old contents");
  }
}

}  // namespace
}  // namespace qzx::host
