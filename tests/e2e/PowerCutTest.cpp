// The two conversions of a run, in this process, on the example data files, with the power
// cut at every file call (PowerCut.h): of what was not yet flushed, each of a bounded set of
// survivals is left on the disk, and then a second run converts what is left. Both ways of
// writing a file are cut: a new file that takes the data file's place (plain files), and the
// rewrite in place behind a rollback copy (each data file with a second hard link, so that a
// new file could not keep it the same file). The second run reads each file as its old or its
// new contents; each ends with exactly its new contents under every name it has, and nothing
// else is left beside the files or in the state directory; where the data file is replaced,
// it holds its old or its new contents right after the cut already; and a cut after the run
// has ended loses nothing of it. The order of the promise on the disk is checked as the whole
// run makes it.
//
// The conversions sound a tone before each record, and a tone waits for the one before it,
// so a run takes a third of a second: the sweep replays the file statements of both
// conversions instead (each file read to its end, then written anew with what a conversion
// makes of it), and a test of its own shows that the replay changes the disk exactly as the
// conversions do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/TonePlayer.h"
#include "convert/ProgramList.h"
#include "convert/SettingsFile.h"
#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"
#include "support/FileSystemFaults.h"
#include "support/PowerCut.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::TempDir;

const char* const kDataFiles[] = {"QZX.DAT", "PROGRAMS.DAT"};

// How the run is made to write the data files.
enum class Way {
  NewFileInItsPlace,   // plain files: a new file takes each one's place
  InPlaceBehindACopy,  // each with a second hard link: rewritten in place, the copy beside it
  // The directory takes no new file (the immutable flag), its files may be written: in place,
  // the copy in the state directory, which the run makes.
  InPlaceBehindACopyInTheStateDirectory,
};

struct Layout {
  const char* name;
  Way way;
  bool secondLinks() const { return way == Way::InPlaceBehindACopy; }
  bool inPlace() const { return way != Way::NewFileInItsPlace; }
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// One disk for one pair of runs: the data files, the state directory the runs use, and the
// harness's stash, all on one file system.
struct Disk {
  explicit Disk(const Layout& layout) {
    test::putVersion10Examples(dir);
    if (layout.secondLinks()) {
      for (const char* name : kDataFiles) {
        std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
      }
    }
    if (layout.way == Way::InPlaceBehindACopyInTheStateDirectory) {
      immutable = std::make_unique<test::ImmutableFlag>(dir.path());
    }
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  }

  // Why this disk cannot be had here, or empty.
  std::string unavailable() const { return immutable ? immutable->failure() : std::string{}; }

  std::vector<test::WatchedFile> watched() const {
    std::vector<test::WatchedFile> files;
    for (const char* name : kDataFiles) {
      files.push_back({dir / name, test::exampleFile("version-1.0", name)});
    }
    return files;
  }

  TempDir dir;
  TempDir state;
  TempDir stash;
  std::unique_ptr<test::ImmutableFlag> immutable;  // taken away before the directory goes
};

// Bytes in words: the old or new contents of the file, or how they differ from both.
std::string contentsInWords(const std::string& bytes, const char* name) {
  const std::string old = test::exampleFile("version-1.0", name);
  const std::string converted = test::exampleFile("version-1.1", name);
  if (bytes == old) return "its old contents";
  if (bytes == converted) return "its new contents";
  const auto differsAt = [&](const std::string& from) {
    const auto at = std::mismatch(bytes.begin(), bytes.end(), from.begin(), from.end());
    return std::to_string(at.first - bytes.begin());
  };
  return std::to_string(bytes.size()) + " bytes, the old ones up to byte " + differsAt(old) +
         ", the new ones up to byte " + differsAt(converted);
}

// The settings file's conversion and then the program list's, as the run makes them, in the
// disk's directory; the failure that ended them, or 0. What a run leaves open is released
// and the tones stop, as at the end of the run.
FailureCode convertBoth(const Disk& disk) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(disk.dir.path());
  FailureCode code = 0;
  try {
    convertSettingsFile();
    convertProgramList();
  } catch (const RunEnd& end) {
    code = end.code;
  }
  stopTones();
  test::resetRun();
  std::filesystem::current_path(before);
  return code;
}

struct Replayed {
  FailureCode code = 0;
  std::string wrong;  // what a file was read as that is neither its old nor its new contents
};

// The file statements of both conversions, in the disk's directory: each file read to its end
// through file access and, where it holds its old contents, written anew with its new ones in
// one write statement's bytes, as a conversion does; a file that already holds its new
// contents is left alone. What a file read as that is neither is noted, and it is left alone.
Replayed replayBoth(const Disk& disk) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(disk.dir.path());
  Replayed replayed;
  try {
    for (const char* name : kDataFiles) {
      openFile(String{name}, 1, OpenMode::Input);
      std::string read;
      while (const auto byte = readByte(1)) read += static_cast<char>(*byte);
      closeFile(1);
      const std::string converted = test::exampleFile("version-1.1", name);
      if (read == converted) continue;
      if (read != test::exampleFile("version-1.0", name)) {
        replayed.wrong += std::string(name) + " read as " + contentsInWords(read, name) + "; ";
        continue;
      }
      openFile(String{name}, 1, OpenMode::Output);
      for (const char c : converted) putByte(1, static_cast<Byte>(c));
      closeFile(1);
    }
  } catch (const RunEnd& end) {
    replayed.code = end.code;
  }
  test::resetRun();
  std::filesystem::current_path(before);
  return replayed;
}

// What is wrong with the files, in words; empty when nothing is.
std::string filesWrong(const Disk& disk, const Layout& layout, bool oldAllowed) {
  std::string wrong;
  for (const char* name : kDataFiles) {
    const std::string now = test::readFile(disk.dir / name);
    const bool isNew = now == test::exampleFile("version-1.1", name);
    const bool isOld = now == test::exampleFile("version-1.0", name);
    if (!isNew && !(oldAllowed && isOld)) {
      wrong += std::string(name) + " holds " + contentsInWords(now, name) + "; ";
    }
    const std::filesystem::path link = disk.dir / (std::string("LINK.") + name);
    if (layout.secondLinks() && !std::filesystem::equivalent(link, disk.dir / name)) {
      wrong += std::string(name) + " lost its second name; ";
    }
  }
  return wrong;
}

std::string leftBehind(const Disk& disk, const Layout& layout) {
  const std::string expected = layout.secondLinks()
                                   ? "LINK.PROGRAMS.DAT\nLINK.QZX.DAT\nPROGRAMS.DAT\nQZX.DAT\n"
                                   : "PROGRAMS.DAT\nQZX.DAT\n";
  std::string left;
  if (disk.dir.listing() != expected) left += "beside the files: " + disk.dir.listing();
  const std::filesystem::path ours = disk.state / "qzxcnvt";
  if (std::filesystem::exists(ours) && !std::filesystem::is_empty(ours)) {
    left += "in the state directory: " + test::listingOf(ours);
  }
  return left;
}

class PowerCutRun : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    const char* before = std::getenv("XDG_STATE_HOME");
    hadStateHome_ = before != nullptr;
    if (hadStateHome_) stateHome_ = before;
    test::resetRun();
    const Disk probe(GetParam());
    if (!probe.unavailable().empty()) GTEST_SKIP() << "no such disk here: " << probe.unavailable();
  }
  void TearDown() override {
    if (hadStateHome_) {
      ::setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }

  // The disk after a cut at that call with that survival, then the second run; what went
  // wrong, in words.
  std::string cutThenRunAgain(unsigned call, bool afterTheEnd, const test::Survival& survival) {
    const Layout& layout = GetParam();
    Disk disk(layout);
    {
      test::PowerCut cut(disk.stash.path(), call);
      replayBoth(disk);
      cut.leaveDisk(survival);
    }
    std::string wrong;
    if (afterTheEnd) {
      wrong += filesWrong(disk, layout, false);
    } else if (!layout.inPlace()) {
      wrong += filesWrong(disk, layout, true);
    }
    const Replayed again = replayBoth(disk);
    if (again.code != 0) wrong += "the second run failed with " + std::to_string(again.code) + "; ";
    wrong += again.wrong;
    wrong += filesWrong(disk, layout, false) + leftBehind(disk, layout);
    return wrong;
  }

  std::string stateHome_;
  bool hadStateHome_ = false;
};

TEST_P(PowerCutRun, TheWholeRunKeepsItsPromiseInOrderOnTheDisk) {
  const Layout& layout = GetParam();
  Disk disk(layout);
  test::PowerCut watching(disk.stash.path(), std::nullopt, disk.watched());
  ASSERT_EQ(convertBoth(disk), 0);
  EXPECT_EQ(filesWrong(disk, layout, false), "");
  EXPECT_EQ(watching.orderFaults(), std::vector<std::string>{});
}

TEST_P(PowerCutRun, TheReplayChangesTheDiskAsTheConversionsDo) {
  std::vector<std::string> byConversions;
  std::vector<std::string> byReplay;
  {
    Disk disk(GetParam());
    test::PowerCut watching(disk.stash.path(), std::nullopt);
    ASSERT_EQ(convertBoth(disk), 0);
    byConversions = watching.changesMade();
  }
  {
    Disk disk(GetParam());
    test::PowerCut watching(disk.stash.path(), std::nullopt);
    const Replayed replayed = replayBoth(disk);
    ASSERT_EQ(replayed.code, 0);
    ASSERT_EQ(replayed.wrong, "");
    EXPECT_EQ(filesWrong(disk, GetParam(), false), "");
    byReplay = watching.changesMade();
  }
  EXPECT_EQ(byReplay, byConversions);
  EXPECT_GT(byConversions.size(), 6u);
}

TEST_P(PowerCutRun, AtEveryCallEachFileEndsNewAndNothingIsLeft) {
  unsigned calls = 0;
  {
    Disk disk(GetParam());
    test::PowerCut counting(disk.stash.path(), std::nullopt);
    ASSERT_EQ(replayBoth(disk).code, 0);
    calls = counting.calls();
  }
  std::vector<std::string> faults;
  unsigned cases = 0;
  std::optional<unsigned> eventsBefore;
  for (unsigned call = 1; call <= calls + 1; ++call) {
    const bool afterTheEnd = call > calls;
    std::size_t unflushed = 0;
    {
      // The disk that this cut leaves, measured by a run of its own: a cut where the call
      // before changed nothing on the disk leaves what the cut before it left.
      Disk disk(GetParam());
      test::PowerCut cut(disk.stash.path(), call);
      replayBoth(disk);
      if (eventsBefore == cut.diskEvents()) continue;
      eventsBefore = cut.diskEvents();
      unflushed = cut.unflushedChanges();
    }
    for (const test::Survival& survival : test::survivalsFor(unflushed)) {
      ++cases;
      const std::string wrong = cutThenRunAgain(call, afterTheEnd, survival);
      if (!wrong.empty()) {
        faults.push_back("cut at call " + std::to_string(call) + " of " + std::to_string(calls) +
                         ", " + survival.name + " of " + std::to_string(unflushed) +
                         " unflushed changes kept: " + wrong);
      }
    }
  }
  EXPECT_GT(cases, calls / 4) << "too few cuts changed the disk";
  constexpr std::size_t kShown = 12;
  std::string shown;
  for (std::size_t i = 0; i < std::min(kShown, faults.size()); ++i) shown += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << cases << " cuts went wrong:\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(Ways, PowerCutRun,
                         testing::Values(Layout{"NewFileInItsPlace", Way::NewFileInItsPlace},
                                         Layout{"InPlaceBehindACopy", Way::InPlaceBehindACopy},
                                         Layout{"InPlaceBehindACopyInTheStateDirectory",
                                                Way::InPlaceBehindACopyInTheStateDirectory}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qzx
