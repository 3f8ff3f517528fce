// The next run after a killed rewrite in place: a hot rollback copy puts the old contents back
// and goes; a file under a copy's name that is torn, foreign, of another file or of an
// untrusted user is left as it is, and so is the data file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rewrite/InPlaceFixture.h"
#include "rewrite/RollbackFormat.h"
#include "rewrite/RollbackJournal.h"
#include "support/FaultPlan.h"
#include "support/Launcher.h"

namespace qzx::host {
namespace {

using test::callsMade;
using test::clearFaults;
using test::FileCall;
using test::kFileCallKinds;
using test::planFault;
using test::PlannedFault;

constexpr std::array kSteps{FileCall::Open,      FileCall::Write,  FileCall::Pwrite,
                            FileCall::Seek,      FileCall::Sync,   FileCall::Lstat,
                            FileCall::Fstat,     FileCall::Unlink, FileCall::Close,
                            FileCall::Ftruncate, FileCall::Linkat, FileCall::Mkdir};

class RollbackRecoveryTest : public InPlaceFixture {
 protected:
  struct ChildEnd {
    int status = -1;     // the wait status
    std::string output;  // what the child wrote to its standard output
  };

  // Runs `body` in a child process (as `user`, where given) and gives how it ended.
  static ChildEnd inChild(const std::function<int()>& body,
                          std::optional<unsigned> user = std::nullopt) {
    test::LaunchedProcess child{{.input = test::Input::Nothing, .user = user, .inChild = body}};
    const std::optional<int> status = child.wait(std::chrono::seconds(60));
    EXPECT_TRUE(status) << "the child did not end in time";
    return {status.value_or(-1), child.output()};
  }

  // A run that dies after writing the first block in place: a hot copy beside the file (or,
  // with the places beside it refused, in the state directory) and a half-rewritten file.
  std::string hotCopy(bool besideRefused = false) {
    const std::string copy =
        inChild([&]() -> int {
          clearFaults();
          if (besideRefused) {
            planFault({FileCall::Open, 2, EACCES});
            planFault({FileCall::Open, 3, EACCES});
          }
          InPlaceRewrite file;
          if (file.create(found, facts(), bytesOf(kOldContents)) != HostErrorClass::None) _exit(1);
          if (file.write(bytesOf(kNewContents.substr(0, 512))) != HostErrorClass::None) _exit(2);
          const std::string& made = file.rollbackCopyPath();
          [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, made.data(), made.size());
          _exit(0);  // no discard: as if killed
        }).output;
    EXPECT_NE(copy, "");
    EXPECT_NE(dir.read("DATA"), kOldContents) << "the run died mid-rewrite";
    return copy;
  }

  void removeHeaderlessLeftovers() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename() != "DATA" && entry.is_regular_file() &&
          entry.file_size() < kRollbackHeaderSize) {
        std::filesystem::remove(entry.path());
      }
    }
  }

  std::array<unsigned, kFileCallKinds> callsOfARun(const std::vector<PlannedFault>& faults) {
    std::array<unsigned, kFileCallKinds> calls{};
    clearFaults();
    for (const PlannedFault& fault : faults) planFault(fault);
    {
      InPlaceRewrite file;
      rewrite(file);
      for (const FileCall kind : kSteps) calls[static_cast<std::size_t>(kind)] = callsMade(kind);
    }
    clearFaults();
    dir.write("DATA", kOldContents);
    return calls;
  }

  // Kills a run before each call of each kind in turn, then lets the next run recover.
  // `faults` are planned in the run as well; `commits` says whether it can ever finish.
  // `headerlessLeftovers`: a copy made under its name at once may be left shorter than its
  // header, too short to prove itself anything.
  void killAtEveryCall(const std::vector<PlannedFault>& faults, bool commits,
                       bool headerlessLeftovers = false) {
    const std::array<unsigned, kFileCallKinds> calls = callsOfARun(faults);
    for (const FileCall kind : kSteps) {
      for (unsigned nth = 1; nth <= calls[static_cast<std::size_t>(kind)]; ++nth) {
        const bool planned = std::any_of(faults.begin(), faults.end(), [&](const PlannedFault& f) {
          return f.call == kind && f.nth == nth;
        });
        if (planned) continue;  // that call fails instead
        SCOPED_TRACE("killed before call kind " + std::to_string(static_cast<int>(kind)) + " #" +
                     std::to_string(nth));
        dir.write("DATA", kOldContents);
        const int status = inChild([&] {
                             clearFaults();
                             for (const PlannedFault& fault : faults) planFault(fault);
                             planFault({kind, nth, 0, {}, SIGKILL});
                             InPlaceRewrite file;
                             rewrite(file);
                             return 0;
                           }).status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
        const std::string left = dir.read("DATA");
        if (commits) {
          EXPECT_TRUE(left == kOldContents || left == kNewContents) << test::hex(left);
        } else {
          EXPECT_EQ(left, kOldContents) << test::hex(left);
        }
        if (headerlessLeftovers) removeHeaderlessLeftovers();
        EXPECT_EQ(leftovers(), "");
      }
    }
  }
};

TEST_F(RollbackRecoveryTest, KilledAtAnyCallTheFileIsOldOrNewAndNoCopyIsLeft) {
  killAtEveryCall({}, true);
}

TEST_F(RollbackRecoveryTest, KilledWhilePuttingTheOldContentsBackTheNextRunFinishesIt) {
  killAtEveryCall({{FileCall::Pwrite, 2, EIO}}, false);
}

TEST_F(RollbackRecoveryTest, KilledWithTheCopyInTheStateDirectoryTheNextRunFindsItThere) {
  killAtEveryCall({{FileCall::Open, 2, EACCES}, {FileCall::Open, 3, EACCES}}, true);
}

// Where the file system makes no unnamed file, the copy has its name from the start.
TEST_F(RollbackRecoveryTest, KilledWithACopyNamedFromTheStartTheNextRunFinishesOrTidiesIt) {
  killAtEveryCall({{FileCall::Open, 2, EOPNOTSUPP}}, true, true);
}

TEST_F(RollbackRecoveryTest, HotCopyPutsTheOldContentsBackAndGoes) {
  for (const bool besideRefused : {false, true}) {
    SCOPED_TRACE(besideRefused ? "in the state directory" : "beside the file");
    dir.write("DATA", kOldContents);
    const std::string copy = hotCopy(besideRefused);
    EXPECT_EQ(std::filesystem::path(copy).parent_path(),
              besideRefused ? state / "qzxcnvt" : dir.path());
    EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), kOldContents);
    EXPECT_EQ(leftovers(), "");
    EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);  // nothing more to do
  }
}

TEST_F(RollbackRecoveryTest, RecoveryThatFailsKeepsTheCopyUntilItSucceeds) {
  const std::string copy = hotCopy();
  planFault({FileCall::Pwrite, 1, EIO});
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::OtherIo);
  EXPECT_TRUE(std::filesystem::exists(copy));
  clearFaults();
  planFault({FileCall::Unlink, 1, EROFS});
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::WriteProtected);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  clearFaults();
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

// Each case changes what lies under the copy's name. `outcome`: a name that holds no copy of
// this file is passed over; a damaged copy stops the run. Either way the data file and that
// name are left exactly as they are.
TEST_F(RollbackRecoveryTest, NoCopyOfThisFileOrADamagedOneIsLeftAloneAndSoIsTheFile) {
  using Change = std::function<void(const std::filesystem::path& copy)>;
  struct Case {
    const char* what;
    Change change;
    HostErrorClass outcome;
  };
  const auto flipByte = [](std::size_t at) {
    return [at](const std::filesystem::path& copy) {
      std::string bytes = test::readFile(copy);
      bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
      test::writeFile(copy, bytes);
    };
  };
  const Case cases[] = {
      {"foreign: the user's own file",
       [](const std::filesystem::path& copy) { test::writeFile(copy, "notes of the user\r\n"); },
       HostErrorClass::None},
      {"foreign: the header's checksum changed", flipByte(35), HostErrorClass::None},
      {"of another file: a whole copy naming another inode",
       [this](const std::filesystem::path& copy) {
         const Bytes old = bytesOf(kOldContents);
         std::vector<Byte> bytes =
             rollbackHeaderBytes({read.device, read.inode + 1, old.size()}, old);
         bytes.insert(bytes.end(), old.begin(), old.end());
         test::writeFile(copy, std::string(bytes.begin(), bytes.end()));
       },
       HostErrorClass::None},
      {"a link to a whole copy",
       [this](const std::filesystem::path& copy) {
         const std::filesystem::path aside = state / "ASIDE";
         std::filesystem::rename(copy, aside);
         std::filesystem::create_symlink(aside, copy);
       },
       HostErrorClass::None},
      {"damaged: an old byte changed", flipByte(kRollbackHeaderSize + 10),
       HostErrorClass::SharingViolation},
      {"damaged: the whole checksum changed", flipByte(44), HostErrorClass::SharingViolation},
      {"damaged: a byte more",
       [](const std::filesystem::path& copy) { test::writeFile(copy, test::readFile(copy) + "x"); },
       HostErrorClass::SharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("DATA", kOldContents);
    const std::string copy = hotCopy();
    c.change(copy);
    const std::string torn = dir.read("DATA");
    const std::string underTheName = test::readFile(copy);
    EXPECT_EQ(recoverRollbackCopy(path(), read), c.outcome);
    EXPECT_EQ(dir.read("DATA"), torn);
    EXPECT_EQ(test::readFile(copy), underTheName);
    std::filesystem::remove(copy);
  }
}

// A copy cut off while it was written (where it had to be made under its name at once): the
// file was not touched yet, so the run goes on, and a copy of this user's own is tidied away.
TEST_F(RollbackRecoveryTest, IncompleteCopyLeavesTheFileAsItIsAndOnlyOursIsRemoved) {
  const std::string copy = hotCopy();
  dir.write("DATA", kOldContents);  // as it was before the cut-off run wrote in place
  std::filesystem::resize_file(copy, kRollbackHeaderSize + 100);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(copy.c_str(), 4321, 4321), 0);
    EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
    EXPECT_TRUE(std::filesystem::exists(copy)) << "another user's file stays";
    ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
  }
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

// A copy that this run cannot read, or that another user could have forged, is neither
// trusted nor passed over: the file may be half rewritten, so the run must not go on.
TEST_F(RollbackRecoveryTest, CopyThatCannotBeTrustedStopsTheRunAndIsKept) {
  const std::string copy = hotCopy();
  const std::string torn = dir.read("DATA");
  planFault({FileCall::Open, 1, EACCES});
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::SharingViolation);
  clearFaults();
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(copy.c_str(), 4321, 4321), 0);
    EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::SharingViolation);
    ASSERT_EQ(::chown(path().c_str(), 4321, 4321), 0);  // the data file's owner may heal it
    EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), kOldContents);
  } else {
    EXPECT_EQ(dir.read("DATA"), torn);
  }
}

// An ordinary user's run killed while it rewrote a file it may write in a directory of
// another owner: its copy is in the user's state directory, and the user's next run heals the
// file from there.
TEST_F(RollbackRecoveryTest, OrdinaryUsersCopyInTheStateDirectoryHealsTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t kUser = 65534;
  ASSERT_EQ(::chmod(path().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(state.path().c_str(), kUser, kUser), 0);
  const auto asTheUser = [](const std::function<int()>& body) {
    return inChild(body, static_cast<unsigned>(kUser)).status;
  };
  const int killed = asTheUser([this] {
    InPlaceRewrite file;
    if (file.create(found, facts(), bytesOf(kOldContents)) != HostErrorClass::None) return 11;
    if (file.write(bytesOf(kNewContents.substr(0, 512))) != HostErrorClass::None) return 12;
    ::raise(SIGKILL);
    return 13;
  });
  ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
  ASSERT_NE(dir.read("DATA"), kOldContents);
  ASSERT_NE(leftovers(), "") << "the copy is in the state directory";
  const int healed = asTheUser(
      [this] { return recoverRollbackCopy(path(), read) == HostErrorClass::None ? 0 : 14; });
  ASSERT_TRUE(WIFEXITED(healed));
  EXPECT_EQ(WEXITSTATUS(healed), 0);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

}  // namespace
}  // namespace qzx::host
