// The two conversions of a run, in this process, on the example data files and on a list of
// the most entries a list may have (several sectors long), with the power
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
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "console/TonePlayer.h"
#include "convert/ProgramList.h"
#include "convert/SettingsFile.h"
#include "failure/FailureCode.h"
#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"
#include "support/DataFiles.h"
#include "support/FaultPlan.h"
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

// What a run finds in the data files and what it makes of them.
struct Contents {
  test::DataFiles old;
  test::DataFiles converted;
  static const std::string& of(const test::DataFiles& files, std::string_view name) {
    return name == "QZX.DAT" ? files.settings : files.programs;
  }
  const std::string& oldOf(std::string_view name) const { return of(old, name); }
  const std::string& newOf(std::string_view name) const { return of(converted, name); }
};

const Contents& examples() {
  static const Contents contents{test::version10Examples(),
                                 {test::exampleFile("version-1.1", "QZX.DAT"),
                                  test::exampleFile("version-1.1", "PROGRAMS.DAT")}};
  return contents;
}

const Contents& fullList() {
  static const Contents contents = [] {
    const test::DataFiles old = test::version10FullList();
    return Contents{old, test::convertedByARun(old)};
  }();
  return contents;
}

struct DataSet {
  const char* name;
  const Contents& (*contents)();
};

using Case = std::tuple<Layout, DataSet>;

void PrintTo(const Case& c, std::ostream* out) {
  *out << std::get<0>(c).name << " on " << std::get<1>(c).name;
}

// One disk for one pair of runs: the data files, the state directory the runs use, and the
// harness's stash, all on one file system.
struct Disk {
  Disk(const Layout& written, const Contents& files) : layout(written), contents(files) {
    test::putDataFiles(dir, contents.old);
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
    for (const char* name : kDataFiles) files.push_back({dir / name, contents.oldOf(name)});
    return files;
  }

  const Layout& layout;
  const Contents& contents;
  TempDir dir;
  TempDir state;
  TempDir stash;
  std::unique_ptr<test::ImmutableFlag> immutable;  // taken away before the directory goes
};

// Bytes in words: the old or new contents of the file, or how they differ from both.
std::string contentsInWords(const Disk& disk, const std::string& bytes, const char* name) {
  const std::string& old = disk.contents.oldOf(name);
  const std::string& converted = disk.contents.newOf(name);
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
      const std::string& converted = disk.contents.newOf(name);
      if (read == converted) continue;
      if (read != disk.contents.oldOf(name)) {
        replayed.wrong +=
            std::string(name) + " read as " + contentsInWords(disk, read, name) + "; ";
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
std::string filesWrong(const Disk& disk, bool oldAllowed) {
  std::string wrong;
  for (const char* name : kDataFiles) {
    const std::string now = test::readFile(disk.dir / name);
    const bool isNew = now == disk.contents.newOf(name);
    const bool isOld = now == disk.contents.oldOf(name);
    if (!isNew && !(oldAllowed && isOld)) {
      wrong += std::string(name) + " holds " + contentsInWords(disk, now, name) + "; ";
    }
    const std::filesystem::path link = disk.dir / (std::string("LINK.") + name);
    if (disk.layout.secondLinks() && !std::filesystem::equivalent(link, disk.dir / name)) {
      wrong += std::string(name) + " lost its second name; ";
    }
  }
  return wrong;
}

std::string leftBehind(const Disk& disk) {
  const std::string expected = disk.layout.secondLinks()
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

class PowerCutRun : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* before = std::getenv("XDG_STATE_HOME");
    hadStateHome_ = before != nullptr;
    if (hadStateHome_) stateHome_ = before;
    test::resetRun();
    const Disk probe = disk();
    if (!probe.unavailable().empty()) GTEST_SKIP() << "no such disk here: " << probe.unavailable();
  }
  void TearDown() override {
    if (hadStateHome_) {
      ::setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }

  const Layout& layout() const { return std::get<0>(GetParam()); }
  const Contents& contents() const { return std::get<1>(GetParam()).contents(); }
  Disk disk() const { return Disk(layout(), contents()); }

  // The cuts of a replay that goes on to its end on this disk, meeting the planned fault
  // only where `faulted`.
  std::vector<test::CutPoint> cutsOfAReplay(const Disk& disk, bool faulted) const {
    if (faulted) planTheFault();
    std::vector<test::CutPoint> cuts;
    {
      test::PowerCut counting(disk.stash.path(), std::nullopt);
      replayBoth(disk);
      cuts = counting.distinctCuts();
    }
    test::clearFaults();
    return cuts;
  }

  // A replay cut at that call, meeting the fault the test plans, if any.
  void cutAReplay(const Disk& disk, unsigned call, const test::Survival& survival,
                  bool faulted = true) const {
    if (faulted) planTheFault();
    {
      test::PowerCut cut(disk.stash.path(), call);
      replayBoth(disk);
      cut.leaveDisk(survival);
    }
    test::clearFaults();
  }

  void planTheFault() const {
    test::clearFaults();
    if (fault_) test::planFault(*fault_);
  }

  // What the run after the cuts finds wrong, and then what is wrong with the files it leaves.
  std::string runAfterTheCuts(const Disk& disk) const {
    std::string wrong;
    const Replayed again = replayBoth(disk);
    if (again.code != 0) wrong += "the next run failed with " + std::to_string(again.code) + "; ";
    return wrong + again.wrong + filesWrong(disk, false) + leftBehind(disk);
  }

  // A cut at every call of a whole replay on the example files, with every survival that
  // survivals() gives for it, and then `then` on that disk; the faults it finds, in words.
  template <typename Then>
  std::vector<std::string> everyCut(Then then,
                                    std::vector<test::Survival> (*survivals)(std::size_t)) {
    std::vector<test::CutPoint> cuts;
    {
      const Disk counting = disk();
      cuts = cutsOfAReplay(counting, true);
    }
    EXPECT_GT(cuts.size(), 4u) << "too few cuts changed the disk";
    std::vector<std::string> faults;
    for (const test::CutPoint& at : cuts) {
      const bool afterTheEnd = &at == &cuts.back();
      for (const test::Survival& survival : survivals(at.unflushed)) {
        const std::string wrong = then(at, afterTheEnd, survival);
        ++cases_;
        if (!wrong.empty()) {
          faults.push_back("cut before call " + std::to_string(at.call) + " of " +
                           std::to_string(cuts.back().call - 1) + ", " + survival.name + " of " +
                           std::to_string(at.unflushed) + " unflushed changes kept: " + wrong);
        }
      }
    }
    return faults;
  }

  void expectNone(const std::vector<std::string>& faults) const {
    constexpr std::size_t kShown = 12;
    std::string shown;
    for (std::size_t i = 0; i < std::min(kShown, faults.size()); ++i) shown += faults[i] + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << cases_ << " cuts went wrong:\n"
                                << shown;
  }

  std::optional<test::PlannedFault> fault_;  // met by the first run
  unsigned cases_ = 0;
  std::string stateHome_;
  bool hadStateHome_ = false;
};

TEST_P(PowerCutRun, TheWholeRunKeepsItsPromiseInOrderOnTheDisk) {
  const Disk disk = this->disk();
  test::PowerCut watching(disk.stash.path(), std::nullopt, disk.watched());
  ASSERT_EQ(convertBoth(disk), 0);
  EXPECT_EQ(filesWrong(disk, false), "");
  EXPECT_EQ(watching.orderFaults(), std::vector<std::string>{});
}

TEST_P(PowerCutRun, TheReplayChangesTheDiskAsTheConversionsDo) {
  std::vector<std::string> byConversions;
  std::vector<std::string> byReplay;
  {
    const Disk disk = this->disk();
    test::PowerCut watching(disk.stash.path(), std::nullopt);
    ASSERT_EQ(convertBoth(disk), 0);
    byConversions = watching.changesMade();
  }
  {
    const Disk disk = this->disk();
    test::PowerCut watching(disk.stash.path(), std::nullopt);
    const Replayed replayed = replayBoth(disk);
    ASSERT_EQ(replayed.code, 0);
    ASSERT_EQ(replayed.wrong, "");
    EXPECT_EQ(filesWrong(disk, false), "");
    byReplay = watching.changesMade();
  }
  EXPECT_EQ(byReplay, byConversions);
  EXPECT_GT(byConversions.size(), 6u);
}

TEST_P(PowerCutRun, AtEveryCallEachFileEndsNewAndNothingIsLeft) {
  expectNone(everyCut(
      [&](const test::CutPoint& at, bool afterTheEnd, const test::Survival& survival) {
        const Disk disk = this->disk();
        cutAReplay(disk, at.call, survival);
        std::string wrong;
        if (afterTheEnd || !layout().inPlace()) wrong += filesWrong(disk, !afterTheEnd);
        return wrong + runAfterTheCuts(disk);
      },
      &test::survivalsFor));
}

// The none, the all and a random survival: for the second of two cuts.
std::vector<test::Survival> threeSurvivalsFor(std::size_t unflushed) {
  std::vector<test::Survival> all = test::survivalsFor(unflushed);
  if (all.size() < 3) return all;
  return {all[0], all[1], all.back()};
}

// A run that heals what a cut left is cut in its turn, at every call, and the run after it
// heals both. The first cut keeps every write (as a kill does), which leaves the most to heal.
TEST_P(PowerCutRun, ACutWhileTheNextRunHealsIsHealedByTheOneAfter) {
  const test::Survival everything = test::survivalsFor(1)[1];
  expectNone(everyCut(
      [&](const test::CutPoint& first, bool, const test::Survival&) {
        std::vector<test::CutPoint> seconds;
        {
          const Disk counting = disk();
          cutAReplay(counting, first.call, everything);
          seconds = cutsOfAReplay(counting, false);
        }
        std::string wrong;
        for (const test::CutPoint& second : seconds) {
          for (const test::Survival& survival : threeSurvivalsFor(second.unflushed)) {
            const Disk disk = this->disk();
            cutAReplay(disk, first.call, everything);
            cutAReplay(disk, second.call, survival, false);
            if (const std::string found = runAfterTheCuts(disk); !found.empty()) {
              wrong += "then before its call " + std::to_string(second.call) + ", " +
                       survival.name + " kept: " + found;
            }
          }
        }
        return wrong;
      },
      [](std::size_t) { return std::vector<test::Survival>{test::survivalsFor(1)[1]}; }));
}

// The device error a run meets on each way: the settings file's cut to its new length, once
// its new bytes are written over the old ones, or the new program list's first block.
test::PlannedFault deviceErrorFor(const Layout& layout) {
  if (layout.inPlace()) return {test::FileCall::Ftruncate, 1, EIO};
  return {test::FileCall::Write, 2, EIO};
}

// A run that meets a device error puts back or throws away what it was writing, in order on
// the disk; a cut at any of its calls, and the next run converts both files.
TEST_P(PowerCutRun, ARunThatMeetsADeviceErrorKeepsTheOrderOnTheDisk) {
  const Disk disk = this->disk();
  fault_ = deviceErrorFor(layout());
  planTheFault();
  {
    test::PowerCut watching(disk.stash.path(), std::nullopt, disk.watched());
    EXPECT_EQ(convertBoth(disk), error::DeviceIoError);
    EXPECT_EQ(watching.orderFaults(), std::vector<std::string>{});
  }
  test::clearFaults();
  EXPECT_EQ(filesWrong(disk, true), "");
  EXPECT_EQ(leftBehind(disk), "");
}

TEST_P(PowerCutRun, AtEveryCallOfARunThatMeetsADeviceErrorTheNextRunFinishes) {
  fault_ = deviceErrorFor(layout());
  expectNone(everyCut(
      [&](const test::CutPoint& at, bool, const test::Survival& survival) {
        const Disk disk = this->disk();
        cutAReplay(disk, at.call, survival);
        return (layout().inPlace() ? std::string{} : filesWrong(disk, true)) +
               runAfterTheCuts(disk);
      },
      &test::survivalsFor));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PowerCutRun,
    testing::Combine(testing::Values(Layout{"NewFileInItsPlace", Way::NewFileInItsPlace},
                                     Layout{"InPlaceBehindACopy", Way::InPlaceBehindACopy},
                                     Layout{"InPlaceBehindACopyInTheStateDirectory",
                                            Way::InPlaceBehindACopyInTheStateDirectory}),
                     testing::Values(DataSet{"Examples", &examples},
                                     DataSet{"FullList", &fullList})),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) + "On" + std::get<1>(row.param).name;
    });

}  // namespace
}  // namespace qzx
