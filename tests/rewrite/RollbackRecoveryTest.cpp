// The next run after a killed rewrite in place: a copy found by its place puts the old contents
// back only into a file in a state that the rewrite can have left, and goes; a file that holds
// the new contents keeps them; one changed after the crash is left as it is, and so is anything
// under a copy's name that is no copy of this file, too large, or another user's.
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

#include "host/StateDirectory.h"
#include "rewrite/InPlaceFixture.h"
#include "rewrite/RollbackFormat.h"
#include "rewrite/RollbackRecovery.h"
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

  // A run that dies after writing the new contents in place, before the cut: a whole copy
  // beside the file (or, with the places beside it refused, in the state directory) and a
  // file that holds the new contents over the old ones.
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
          if (file.write(bytesOf(kNewContents)) != HostErrorClass::None) _exit(2);
          const std::string& made = file.rollbackCopyPath();
          [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, made.data(), made.size());
          planFault({FileCall::Ftruncate, 1, 0, {}, SIGKILL});
          file.commit();
          _exit(3);
        }).output;
    EXPECT_NE(copy, "");
    EXPECT_EQ(dir.read("DATA"), kNewContents + kOldContents.substr(kNewContents.size()))
        << "the run died mid-rewrite";
    return copy;
  }

  // A copy that a killed run made under its name at once may be left before its header was
  // written: it proves itself nothing, and stays.
  void removeHeaderlessLeftovers() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename() != "DATA" && entry.is_regular_file() &&
          entry.file_size() < kCopyHeaderSize) {
        std::filesystem::remove(entry.path());
      }
    }
  }

  // A whole copy of these contents for the file under `header`, written to `copy`.
  static void writeCopy(const std::filesystem::path& copy, const CopyHeader& header,
                        std::string_view old, std::string_view neu) {
    std::vector<Byte> bytes = rollbackCopyStart(header, bytesOf(old));
    const std::vector<Byte> end = rollbackCopyEnd(bytes, bytesOf(neu));
    bytes.insert(bytes.end(), end.begin(), end.end());
    test::writeFile(copy, std::string(bytes.begin(), bytes.end()));
  }

  std::string torn() const { return kNewContents + kOldContents.substr(kNewContents.size()); }

  // The state directory is there before any run is counted, as the first run that needed it
  // left it, so that every run counted and killed makes the same calls.
  std::array<unsigned, kFileCallKinds> callsOfARun(const std::vector<PlannedFault>& faults) {
    std::array<unsigned, kFileCallKinds> calls{};
    EXPECT_EQ(makeStateDirectory(), HostErrorClass::None);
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

// The new contents written in part (the copy's start and end are the first four writes of
// 512 bytes), the rest refused: the old contents are put back, and a kill in the middle of
// that is healed.
TEST_F(RollbackRecoveryTest, KilledWhilePuttingTheOldContentsBackTheNextRunFinishesIt) {
  killAtEveryCall({{FileCall::Pwrite, 5, 0, 100}, {FileCall::Pwrite, 6, EIO}}, false);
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

// Each case changes what lies under the copy's name. Whatever proves itself no copy of this
// file is left exactly as it is; a copy of it that is not whole never stood behind a write,
// so the file is as its user left it, and this user's own such copy is tidied away.
TEST_F(RollbackRecoveryTest, WhatIsNoWholeCopyOfThisFileNeverChangesTheFile) {
  using Change = std::function<void(const std::filesystem::path& copy)>;
  struct Case {
    const char* what;
    Change change;
    bool copyStays;
  };
  const auto flipByte = [](std::size_t fromEnd) {
    return [fromEnd](const std::filesystem::path& copy) {
      std::string bytes = test::readFile(copy);
      bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x20);
      test::writeFile(copy, bytes);
    };
  };
  const Case cases[] = {
      {"the user's own file",
       [](const std::filesystem::path& copy) { test::writeFile(copy, "notes of the user\r\n"); },
       true},
      {"the header's checksum changed",
       [](const std::filesystem::path& copy) {
         std::string bytes = test::readFile(copy);
         bytes[50] = static_cast<char>(bytes[50] ^ 0x20);
         test::writeFile(copy, bytes);
       },
       true},
      {"a whole copy of a file of another name",
       [this](const std::filesystem::path& copy) {
         writeCopy(copy, {read.device, read.inode, wholePath() + "X"}, kOldContents, kNewContents);
       },
       true},
      {"a link to a whole copy",
       [this](const std::filesystem::path& copy) {
         const std::filesystem::path aside = state / "ASIDE";
         std::filesystem::rename(copy, aside);
         std::filesystem::create_symlink(aside, copy);
       },
       true},
      {"a new byte changed", flipByte(20), false},
      {"the whole checksum changed", flipByte(1), false},
      {"a byte more",
       [](const std::filesystem::path& copy) { test::writeFile(copy, test::readFile(copy) + "x"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("DATA", kOldContents);
    const std::string copy = hotCopy();
    c.change(copy);
    const std::string underTheName = test::readFile(copy);
    EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), torn());
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(copy)), c.copyStays);
    if (c.copyStays) {
      EXPECT_EQ(test::readFile(copy), underTheName);
    }
    std::filesystem::remove(copy);
  }
}

// A copy cut off while it was written: the file was not touched yet, so the run goes on, and a
// copy of this user's own is tidied away.
TEST_F(RollbackRecoveryTest, IncompleteCopyLeavesTheFileAsItIsAndOnlyOursIsRemoved) {
  const std::string copy = hotCopy();
  dir.write("DATA", kOldContents);  // as it was before the cut-off run wrote in place
  std::filesystem::resize_file(copy, kCopyHeaderSize + wholePath().size() + 100);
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

// After the crash the user edits the file in place (the same inode), removes it and makes it
// anew (maybe under the same inode), or gets it back from a backup: only a file that the
// interrupted rewrite can have left gets the old contents; every other keeps what it holds.
TEST_F(RollbackRecoveryTest, FileChangedAfterTheCrashKeepsWhatTheUserGaveItAndTheCopyGoes) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string expected;
  };
  const std::string edit = "11,1,7,1,0\r\n\"the user's own line\"\r\n";
  const Case cases[] = {
      {"edited in place", [&] { test::writeFile(path(), edit); }, edit},
      {"edited in place to another torn-looking text",
       [&] {
         test::writeFile(path(), kNewContents + "x" + kOldContents.substr(kNewContents.size() + 1));
       },
       kNewContents + "x" + kOldContents.substr(kNewContents.size() + 1)},
      {"removed and made anew",
       [&] {
         std::filesystem::remove(path());
         dir.write("DATA", edit);
       },
       edit},
      {"back from a backup with its old contents",
       [&] {
         std::filesystem::remove(path());
         dir.write("DATA", kOldContents);
       },
       kOldContents},
      {"finished by hand with the new contents", [&] { test::writeFile(path(), kNewContents); },
       kNewContents},
      {"left torn", [] {}, kOldContents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("DATA", kOldContents);
    hotCopy();
    c.change();
    EXPECT_EQ(recoverRollbackCopy(path(), identity()), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), c.expected) << test::hex(dir.read("DATA"));
    EXPECT_EQ(leftovers(), "");
  }
}

// A copy is found by its place and proved by its contents: the numbers the system hands out
// are hints. After a remount (another device number) or on a file system that numbers inodes
// as it looks names up, the copy still heals its own file, and no other.
TEST_F(RollbackRecoveryTest, CopyHealsItsFileWhateverNumbersTheFileHasNow) {
  const std::string copy = hotCopy();
  writeCopy(copy, {read.device + 7, read.inode + 1000, wholePath()}, kOldContents, kNewContents);
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");

  // Another file of the same directory, whatever its inode, is never healed from this copy.
  dir.write("DATA", kOldContents);
  const std::string copyOfData = hotCopy();
  dir.write("OTHER", torn());
  const FoundTarget other = findWriteTarget((dir / "OTHER").string());
  ASSERT_EQ(other.error, HostErrorClass::None);
  EXPECT_EQ(recoverRollbackCopy((dir / "OTHER").string(), identityOf(other.target.facts)),
            HostErrorClass::None);
  EXPECT_EQ(dir.read("OTHER"), torn());
  EXPECT_TRUE(std::filesystem::exists(copyOfData));
}

// A copy in the state directory belongs to one file's whole path: the same name in another
// folder is another file.
TEST_F(RollbackRecoveryTest, StateDirectoryCopyGoesBackOnlyIntoTheFileOfItsPath) {
  const std::string copy = hotCopy(true);
  test::TempDir other;
  other.write("DATA", torn());
  const std::string otherPath = (other / "DATA").string();
  const FoundTarget otherFound = findWriteTarget(otherPath);
  EXPECT_EQ(recoverRollbackCopy(otherPath, identityOf(otherFound.target.facts)),
            HostErrorClass::None);
  EXPECT_EQ(other.read("DATA"), torn());
  ASSERT_TRUE(std::filesystem::exists(copy));
  // Moved under another name in the state directory, the same bytes are no copy of anything.
  std::filesystem::rename(copy, state / "qzxcnvt" / stateCopyName(otherPath, 0));
  EXPECT_EQ(recoverRollbackCopy(otherPath, identityOf(otherFound.target.facts)),
            HostErrorClass::None);
  EXPECT_EQ(other.read("DATA"), torn());
  std::filesystem::rename(state / "qzxcnvt" / stateCopyName(otherPath, 0), copy);
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

// Nothing under a copy's name is trusted by its size or its name: a file larger than any copy
// is never read (a sparse one of a terabyte, whose reading would take the run's memory), nor
// is one that cannot be opened; neither stops the run.
TEST_F(RollbackRecoveryTest, CandidateTooLargeOrUnreadableIsNeverReadAndStopsNothing) {
  const std::filesystem::path huge = dir / "DATA.R00";
  test::writeFile(huge, "");
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
  clearFaults();
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(callsMade(FileCall::Read), 0u) << "not a byte of it read";
  EXPECT_TRUE(std::filesystem::exists(huge));
  std::filesystem::resize_file(huge, kLargestCopy + 1);
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(callsMade(FileCall::Read), 0u);
  std::filesystem::remove(huge);

  const std::string copy = hotCopy();
  clearFaults();
  planFault({FileCall::Open, 1, EACCES});
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), torn()) << "the copy that cannot be read is passed over";
  clearFaults();
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
}

// A candidate of another user (not this user, not the file's owner, not root) is never read,
// never removed and never stops a run, however it claims to be a copy: the run's own copy
// takes the next name. The file's owner and root are trusted with what they put back.
TEST_F(RollbackRecoveryTest, AnotherUsersCandidateIsNeverReadAndTheRunsOwnCopyTakesAnotherName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  const std::string copy = hotCopy();
  ASSERT_EQ(::chown(copy.c_str(), 4321, 4321), 0);
  clearFaults();
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(callsMade(FileCall::Read), 0u);
  EXPECT_EQ(dir.read("DATA"), torn()) << "another user's copy is no proof of anything";
  EXPECT_TRUE(std::filesystem::exists(copy));
  {
    dir.write("DATA", kOldContents);
    InPlaceRewrite file;
    ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
    EXPECT_EQ(std::filesystem::path(file.rollbackCopyPath()).filename().string(), "DATA.R01");
    file.discard();
  }
  dir.write("DATA", torn());
  ASSERT_EQ(::chown(path().c_str(), 4321, 4321), 0);  // the data file's owner may heal it
  EXPECT_EQ(recoverRollbackCopy(path(), identity()), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
}

// A put-back that the file system drops without a word is found by reading the file back:
// a device error, and the copy stays until a put-back holds.
TEST_F(RollbackRecoveryTest, PutBackThatTheFileSystemDropsKeepsTheCopy) {
  const std::string copy = hotCopy();
  clearFaults();
  planFault({.call = FileCall::Pwrite, .nth = 1, .dropped = true});
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::OtherIo);
  EXPECT_TRUE(std::filesystem::exists(copy));
  clearFaults();
  EXPECT_EQ(recoverRollbackCopy(path(), read), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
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
    if (file.write(bytesOf(kNewContents)) != HostErrorClass::None) return 12;
    planFault({FileCall::Ftruncate, 1, 0, {}, SIGKILL});
    file.commit();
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
