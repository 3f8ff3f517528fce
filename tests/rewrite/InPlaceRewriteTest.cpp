// The rewrite in place: the new contents land in the same file (its links see them), the old
// and the new contents are safe on the disk before the first byte is overwritten, the file is
// looked at again right before it is written and before it is cut, what is written is read
// back, and every failure at every step puts the old contents back byte for byte and leaves
// no rollback copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

using State = InPlaceRewrite::State;

class InPlaceRewriteTest : public InPlaceFixture {
 protected:
  // The start of a rollback copy: a header naming the file by its whole path, the old
  // contents after it, and no end yet.
  void expectTheOldContentsIn(const std::filesystem::path& copy) {
    const std::string saved = test::readFile(copy);
    const ReadCopy parsed = readRollbackCopy(bytesOf(saved));
    EXPECT_EQ(parsed.condition, CopyCondition::Unfinished);
    EXPECT_EQ(parsed.header.path, wholePath());
    EXPECT_EQ(saved.substr(kCopyHeaderSize + wholePath().size()), kOldContents);
  }
  // ... standing beside the file under the first name the file's own name gives.
  void expectTheOldContentsInACopyBeside(const std::filesystem::path& copy) {
    EXPECT_EQ(copy.parent_path(), dir.path());
    EXPECT_EQ(copy.filename().string(), "DATA.R00");
    expectTheOldContentsIn(copy);
  }
};

TEST_F(InPlaceRewriteTest, NewContentsLandInTheSameFileSeenThroughEveryLink) {
  ASSERT_EQ(::link(path().c_str(), (dir / "LINK").c_str()), 0);
  const FileIdentity before = identity();
  for (const std::string& contents : {kNewContents, kOldContents + "longer", std::string()}) {
    SCOPED_TRACE(contents.size());
    dir.write("DATA", kOldContents);  // in place: the link keeps sharing the file
    InPlaceRewrite file;
    ASSERT_EQ(rewrite(file, contents), HostErrorClass::None);
    EXPECT_EQ(file.state(), State::Committed);
    EXPECT_EQ(identity(), before);
    EXPECT_EQ(dir.read("DATA"), contents) << test::hex(dir.read("DATA"));
    EXPECT_EQ(dir.read("LINK"), contents);
  }
  std::filesystem::remove(dir / "LINK");
  EXPECT_EQ(leftovers(), "");
}

TEST_F(InPlaceRewriteTest, RollbackCopyIsWholeBesideTheFileBeforeTheFirstByteIsWritten) {
  {
    InPlaceRewrite file;
    ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
    const std::filesystem::path copy = file.rollbackCopyPath();
    expectTheOldContentsInACopyBeside(copy);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the contents are the user's alone";
    ASSERT_EQ(file.write(bytesOf("NEW")), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), kOldContents) << "nothing written before the commit";
    file.discard();
    EXPECT_EQ(file.state(), State::Removed);
    file.discard();
    EXPECT_EQ(dir.read("DATA"), kOldContents);
    EXPECT_EQ(leftovers(), "");
  }
  // Right before the first write into the file (its last look at the name, a stat), the copy
  // holds both contents whole, and the file is still old.
  InPlaceRewrite file;
  ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
  ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
  bool looked = false;
  planFault(
      {.call = FileCall::Stat, .nth = callsMade(FileCall::Stat) + 1, .before = [&] {
         looked = true;
         const std::string saved = test::readFile(file.rollbackCopyPath());
         const ReadCopy parsed = readRollbackCopy(bytesOf(saved));
         ASSERT_EQ(parsed.condition, CopyCondition::Whole);
         EXPECT_EQ(std::string(parsed.oldContents.begin(), parsed.oldContents.end()), kOldContents);
         EXPECT_EQ(std::string(parsed.newContents.begin(), parsed.newContents.end()), kNewContents);
         EXPECT_EQ(dir.read("DATA"), kOldContents);
       }});
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_TRUE(looked);
  EXPECT_EQ(dir.read("DATA"), kNewContents);
  EXPECT_EQ(leftovers(), "");
}

// Without /proc (a bare chroot) the unnamed copy cannot be linked to its name: a named copy,
// whole and flushed the same way, takes its place under the same name.
TEST_F(InPlaceRewriteTest, CopyThatCannotBeLinkedIsMadeUnderItsNameInstead) {
  for (const int refusal : {ENOENT, EPERM}) {
    SCOPED_TRACE(refusal);
    dir.write("DATA", kOldContents);
    clearFaults();
    planFault({FileCall::Linkat, 1, refusal});
    planFault({FileCall::Linkat, 2, refusal});  // the state directory's copy alike
    InPlaceRewrite file;
    ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
    expectTheOldContentsInACopyBeside(file.rollbackCopyPath());
    ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
    ASSERT_EQ(file.seekToEnd(), HostErrorClass::None);
    ASSERT_EQ(file.commit(), HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), kNewContents);
    EXPECT_EQ(leftovers(), "");
  }
}

TEST_F(InPlaceRewriteTest, DestroyingAnOpenRewritePutsTheOldContentsBack) {
  {
    InPlaceRewrite file;
    ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
    ASSERT_EQ(file.write(bytesOf(kOldContents + "and more")), HostErrorClass::None);
  }
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

TEST_F(InPlaceRewriteTest, NameTakenByAUserFileIsPassedOverAndLeftAlone) {
  const std::string taken = "DATA.R00";
  dir.write(taken, "the user's own");
  InPlaceRewrite file;
  ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
  EXPECT_EQ(std::filesystem::path(file.rollbackCopyPath()).filename().string(), "DATA.R01");
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_EQ(dir.read(taken), "the user's own");
  EXPECT_EQ(dir.read("DATA"), "");
}

TEST_F(InPlaceRewriteTest, FileChangedSinceItWasReadIsRefusedAndUntouched) {
  struct Case {
    const char* what;
    void (*change)(const test::TempDir&);
  };
  const std::array cases{
      Case{"rewritten to the same length",
           [](const test::TempDir& d) {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new change time
             d.write("DATA", std::string(kOldContents.size(), 'x'));
           }},
      Case{"grown", [](const test::TempDir& d) { d.write("DATA", kOldContents + "x"); }},
      Case{"replaced by another file",
           [](const test::TempDir& d) {
             d.write("OTHER", kOldContents);
             std::filesystem::rename(d / "OTHER", d / "DATA");
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(dir);
    const std::string now = dir.read("DATA");
    InPlaceRewrite file;
    EXPECT_EQ(file.create(found, readFacts, bytesOf(kOldContents)),
              HostErrorClass::SharingViolation);
    EXPECT_EQ(file.state(), State::Removed);
    EXPECT_EQ(file.write(bytesOf("x")), HostErrorClass::SharingViolation);
    EXPECT_EQ(dir.read("DATA"), now);
    EXPECT_EQ(leftovers(), "");
  }
}

// The faults that the places for a copy meet, by the order of the calls: the data file's open
// is the first open, the unnamed copy beside it the second, a named one the third.
TEST_F(InPlaceRewriteTest, DirectoryThatTakesNoNewEntrySendsTheCopyToTheStateDirectory) {
  planFault({FileCall::Open, 2, EACCES});
  planFault({FileCall::Open, 3, EACCES});
  InPlaceRewrite file;
  ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
  const std::filesystem::path copy = file.rollbackCopyPath();
  EXPECT_EQ(copy.parent_path(), state / "qzxcnvt");
  struct stat st {};
  ASSERT_EQ(::stat((state / "qzxcnvt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(copy.filename().string(), stateCopyName(wholePath(), 0));
  expectTheOldContentsIn(copy);
  ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
  ASSERT_EQ(file.commit(), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kNewContents);
  EXPECT_EQ(leftovers(), "");
}

TEST_F(InPlaceRewriteTest, NoRoomForACopyAnywhereStillRewritesAndStillRollsBackAFailure) {
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "relative/is/no/home", 1);  // and so no state directory
  for (const bool failWrite : {false, true}) {
    SCOPED_TRACE(failWrite ? "a write fails" : "all goes well");
    clearFaults();
    planFault({FileCall::Open, 2, ENOSPC});
    planFault({FileCall::Open, 3, ENOSPC});
    if (failWrite) planFault({FileCall::Pwrite, 1, EIO});
    InPlaceRewrite file;
    const HostErrorClass error = rewrite(file);
    EXPECT_EQ(file.rollbackCopyPath(), "");
    EXPECT_EQ(error, failWrite ? HostErrorClass::OtherIo : HostErrorClass::None);
    EXPECT_EQ(dir.read("DATA"), failWrite ? kOldContents : kNewContents);
    dir.write("DATA", kOldContents);
  }
  EXPECT_EQ(leftovers(), "");
}

TEST_F(InPlaceRewriteTest, DeviceErrorWhileSavingTheCopyChangesNothing) {
  planFault({FileCall::Sync, 1, EIO});  // the copy beside the file
  // Open 3 is the state directory's parent, flushed with the new directory's entry.
  planFault({FileCall::Open, 4, EIO});  // the copy in the state directory, unnamed ...
  planFault({FileCall::Open, 5, EIO});  // ... and named
  InPlaceRewrite file;
  EXPECT_EQ(rewrite(file), HostErrorClass::OtherIo);
  EXPECT_EQ(file.state(), State::Removed);
  EXPECT_EQ(facts().changeTime, readFacts.changeTime) << "the file untouched";
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

TEST_F(InPlaceRewriteTest, OldContentsThatCannotBePutBackKeepTheCopyForTheNextRun) {
  InPlaceRewrite file;
  ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
  ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
  const std::string copy = file.rollbackCopyPath();
  const unsigned writes = callsMade(FileCall::Pwrite) + 2;  // after the copy's end
  planFault({FileCall::Pwrite, writes + 1, 0, 100});        // the new contents, part of them
  planFault({FileCall::Pwrite, writes + 2, ENOSPC});        // the rest
  planFault({FileCall::Pwrite, writes + 3, EIO});           // putting the old bytes back
  EXPECT_EQ(file.commit(), HostErrorClass::DiskFull);
  EXPECT_EQ(file.state(), State::Removed);
  EXPECT_NE(dir.read("DATA"), kOldContents);
  ASSERT_TRUE(std::filesystem::exists(copy));
  clearFaults();
  EXPECT_EQ(recoverRollbackCopy(path(), identity()), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  EXPECT_EQ(leftovers(), "");
}

// ---- The file looked at again ----

// A change made after the rewrite was made (the run plays its tones in between) is found right
// before the first write: nothing is written and the copy goes.
TEST_F(InPlaceRewriteTest, FileChangedBeforeTheFirstWriteIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"edited in place, same length",
       [this] {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new change time
         test::writeFile(path(), std::string(kOldContents.size(), 'e'));
       }},
      {"edited in place, longer", [this] { test::writeFile(path(), kOldContents + "edit"); }},
      {"its mode changed", [this] { ASSERT_EQ(::chmod(path().c_str(), 0640), 0); }},
      {"another file put under the name",
       [this] {
         dir.write("OTHER", kOldContents);
         std::filesystem::rename(dir / "OTHER", dir / "DATA");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("DATA", kOldContents);
    InPlaceRewrite file;
    ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
    ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
    c.change();
    const std::string changed = dir.read("DATA");
    EXPECT_EQ(file.commit(), HostErrorClass::SharingViolation);
    EXPECT_EQ(file.state(), State::Removed);
    EXPECT_EQ(dir.read("DATA"), changed);
    EXPECT_EQ(leftovers(), "");
    std::filesystem::remove(dir / "DATA");
  }
}

// A change that lands after the new contents are written is found before the cut (the second
// look at the name is its second stat): the run ends with a sharing violation, and the file
// keeps the change.
TEST_F(InPlaceRewriteTest, FileChangedWhileItIsWrittenIsFoundBeforeTheCut) {
  InPlaceRewrite file;
  ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
  ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
  planFault({.call = FileCall::Stat, .nth = callsMade(FileCall::Stat) + 2, .before = [this] {
               std::this_thread::sleep_for(std::chrono::milliseconds(20));
               std::ofstream(path(), std::ios::binary | std::ios::app) << "another's line\r\n";
             }});
  EXPECT_EQ(file.commit(), HostErrorClass::SharingViolation);
  // What the file holds is no longer what this rewrite left in it: the other program's line
  // stays, and so does everything under it. Nothing is cut and nothing is put back.
  EXPECT_EQ(callsMade(FileCall::Ftruncate), 0u) << "no cut, to either length";
  std::string other(kNewContents);
  other += std::string(kOldContents).substr(other.size()) + "another's line\r\n";
  EXPECT_EQ(dir.read("DATA"), other);
  EXPECT_EQ(leftovers(), "") << "the copy stands behind nothing and goes";
}

// ---- Read back ----

// A file system that drops a write and answers that it made it: the file is read back before
// the copy goes, so the drop is a device error, with the old contents back; a put-back that is
// dropped as well keeps the copy, which heals the file at the next run.
TEST_F(InPlaceRewriteTest, WriteThatTheFileSystemDropsIsADeviceErrorWithTheOldContentsBack) {
  struct Case {
    const char* what;
    std::vector<unsigned> dropped;  // of the 512-byte writes after the copy's start: its end
    bool copyKept;                  // is the first two, the new contents the next two, and a
  };                                // put-back the two after them
  const Case cases[] = {
      {"the copy's end", {2}, false},
      {"the new contents", {4}, false},
      {"the new contents and their put-back", {4, 6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("DATA", kOldContents);
    clearFaults();
    InPlaceRewrite file;
    ASSERT_EQ(file.create(target(), facts(), bytesOf(kOldContents)), HostErrorClass::None);
    const std::string copy = file.rollbackCopyPath();
    ASSERT_EQ(file.write(bytesOf(kNewContents)), HostErrorClass::None);
    const unsigned before = callsMade(FileCall::Pwrite);
    for (const unsigned nth : c.dropped) {
      planFault({.call = FileCall::Pwrite, .nth = before + nth, .dropped = true});
    }
    EXPECT_EQ(file.commit(), HostErrorClass::OtherIo);
    EXPECT_EQ(std::filesystem::exists(copy), c.copyKept);
    clearFaults();
    if (c.copyKept) {
      EXPECT_NE(dir.read("DATA"), kOldContents);
      EXPECT_EQ(recoverRollbackCopy(path(), identity()), HostErrorClass::None);
    }
    EXPECT_EQ(dir.read("DATA"), kOldContents) << test::hex(dir.read("DATA"));
    EXPECT_EQ(leftovers(), "");
  }
}

// ---- Every step failed with every fault ----

struct Fault {
  const char* name;
  int error;
  std::optional<std::size_t> count;
};

constexpr std::array kFaults{
    Fault{"EIO", EIO, {}},       Fault{"ENOSPC", ENOSPC, {}}, Fault{"EDQUOT", EDQUOT, {}},
    Fault{"EACCES", EACCES, {}}, Fault{"EROFS", EROFS, {}},   Fault{"EINTR", EINTR, {}},
    Fault{"short", 0, 7},
};

constexpr std::array kSteps{
    FileCall::Open,  FileCall::Read,      FileCall::Write,  FileCall::Pwrite, FileCall::Seek,
    FileCall::Sync,  FileCall::Stat,      FileCall::Lstat,  FileCall::Fstat,  FileCall::Unlink,
    FileCall::Close, FileCall::Ftruncate, FileCall::Linkat, FileCall::Mkdir};

TEST_F(InPlaceRewriteTest, EveryStepFailedWithEveryFaultLeavesOldOrNewAndNoCopy) {
  std::array<unsigned, kFileCallKinds> callsOfARun{};
  {
    InPlaceRewrite file;
    ASSERT_EQ(rewrite(file), HostErrorClass::None);
    for (const FileCall kind : kSteps)
      callsOfARun[static_cast<std::size_t>(kind)] = callsMade(kind);
  }
  unsigned failures = 0;
  for (const FileCall kind : kSteps) {
    for (unsigned nth = 1; nth <= callsOfARun[static_cast<std::size_t>(kind)]; ++nth) {
      for (const Fault& fault : kFaults) {
        SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + " #" +
                     std::to_string(nth) + " " + fault.name);
        dir.write("DATA", kOldContents);
        clearFaults();
        planFault({kind, nth, fault.error, fault.count});
        InPlaceRewrite file;
        const HostErrorClass error = rewrite(file);
        const std::string left = dir.read("DATA");
        if (file.state() == State::Committed) {
          EXPECT_EQ(left, kNewContents) << test::hex(left);
        } else {
          ++failures;
          EXPECT_NE(error, HostErrorClass::None);
          EXPECT_EQ(file.state(), State::Removed);
          EXPECT_EQ(left, kOldContents) << test::hex(left);
        }
        if (fault.error == EINTR) {
          EXPECT_EQ(error, HostErrorClass::None) << "an interrupted call is retried";
        }
        EXPECT_EQ(leftovers(), "");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          if (entry.path().filename() != "DATA") std::filesystem::remove(entry.path());
        }
      }
    }
  }
  EXPECT_GT(failures, 0u) << "the faults reached the rewrite";
}

// ---- As an ordinary user ----

// A writable file in a directory of another owner that takes no new entry from this user:
// the copy goes to the user's state directory, and the file is rewritten where it is.
TEST_F(InPlaceRewriteTest, OrdinaryUserRewritesAFileInADirectoryOfAnother) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t kUser = 65534;
  ASSERT_EQ(::chmod(path().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(state.path().c_str(), kUser, kUser), 0);
  test::LaunchedProcess child(
      {.input = test::Input::Nothing,
       .output = test::Output::Nowhere,
       .user = kUser,
       .inChild = [this] {
         InPlaceRewrite file;
         if (file.create(target(), facts(), bytesOf(kOldContents)) != HostErrorClass::None) {
           return 11;
         }
         if (std::filesystem::path(file.rollbackCopyPath()).parent_path() != state / "qzxcnvt") {
           return 12;
         }
         if (file.write(bytesOf(kNewContents)) != HostErrorClass::None) {
           return 13;
         }
         return file.commit() == HostErrorClass::None ? 0 : 14;
       }});
  const std::optional<int> status = child.wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value()) << "the rewrite did not end";
  EXPECT_EQ(test::exitCodeOf(*status), 0) << child.errors();
  EXPECT_EQ(dir.read("DATA"), kNewContents);
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(leftovers(), "");
}

}  // namespace
}  // namespace qzx::host
