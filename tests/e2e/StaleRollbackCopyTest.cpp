// A run killed while it writes a data file in place leaves the file's rollback copy, and then
// the world goes on before the next run: the user edits the file, or deletes the menu's files
// and makes new ones (which a small ext4 disk gives the freed inode numbers), a power cut
// tears the list and the disk comes back on another loop device (another device number), or a
// file system numbers its files
// anew by the order it looks them up. The next run puts a copy's old contents back only into
// the very file it came from, and only while that file holds what the killed run left in it:
// an edited or new file keeps what its user gave it, a torn one is healed, and no copy is left
// to strike a later run. A write in place or a put-back that the disk drops without an error
// is found by reading the file back: the run reports a device error, and a copy still needed
// stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/LinkedDataFiles.h"
#include "e2e/RedirectedRunTexts.h"
#include "support/FileSystemFaults.h"
#include "support/LoopDisk.h"
#include "support/Unavailable.h"

namespace qzx {
namespace {

using test::DataFiles;
using test::hex;
using test::TempDir;

// No copy left in the state directory, where one goes when the data file's own directory
// takes no new file.
testing::AssertionResult noCopyIn(const TempDir& state) {
  const std::filesystem::path copies = state / "qzxcnvt";
  if (!std::filesystem::exists(copies) || std::filesystem::is_empty(copies)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the state directory holds:\n" << test::listingOf(copies);
}

void expectFiles(const std::filesystem::path& dir, const DataFiles& expected) {
  EXPECT_EQ(hex(test::readFile(dir / "QZX.DAT")), hex(expected.settings));
  EXPECT_EQ(hex(test::readFile(dir / "PROGRAMS.DAT")), hex(expected.programs));
}

// Where the killed run stopped: the nth call of its kind on one data file. Each kill comes
// as the call begins, so the call is never made.
struct Kill {
  const char* moment;
  const char* call;
  const char* file;
  unsigned nth;
};
void PrintTo(const Kill& kill, std::ostream* os) { *os << kill.moment; }

// Before the settings are written over; once they, or the list, are written whole, not yet
// flushed.
const Kill kSettingsUntouched{"settings not yet written", "pwrite64", "QZX.DAT", 1};
const Kill kSettingsWritten{"settings written, not flushed", "fsync", "QZX.DAT", 1};
const Kill kListWritten{"list written, not flushed", "fsync", "PROGRAMS.DAT", 1};

// What a power cut right after that kill may leave of the list: of the sectors not yet
// flushed, the first reached the disk and the others did not, nor did the new length. At
// each place the old byte or the new one, and the old length: torn.
std::string tornAsAPowerCutLeavesIt(const std::string& old, const std::string& converted) {
  constexpr std::size_t kSector = 512;
  return converted.substr(0, kSector) + old.substr(kSector);
}

// The killed run's list, torn as the power cut leaves it.
void tearTheList(const std::filesystem::path& list, const DataFiles& old,
                 const DataFiles& converted) {
  ASSERT_EQ(test::readFile(list), converted.programs) << "the list written whole, then killed";
  test::editInPlace(list, tornAsAPowerCutLeavesIt(old.programs, converted.programs));
}

class EditAfterACrash : public testing::TestWithParam<Kill> {};

TEST_P(EditAfterACrash, TheNextRunKeepsTheUsersEditAndConvertsIt) {
  QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable());
  const Kill& kill = GetParam();
  const DataFiles old = test::version10FullList();
  TempDir dir;
  TempDir state;
  test::putLinkedDataFiles(dir, old);
  test::killRunAt(test::plainRun(dir.path(), state), kill.call, kill.file, kill.nth);
  if (HasFatalFailure()) return;

  // The user mends the file the killed run was writing, in an editor that saves in place.
  const std::string file = kill.file;
  const DataFiles other = test::anotherMenu();
  const std::string edit = file == "QZX.DAT" ? other.settings : other.programs;
  const ino_t inode = test::inodeOf(dir / file);
  test::editInPlace(dir / file, edit);
  if (HasFatalFailure()) return;
  ASSERT_EQ(test::inodeOf(dir / file), inode) << "edited in the same file";
  const DataFiles asTheUserLeftThem = test::dataFilesIn(dir);

  const test::RunResult next = test::runRedirected(test::plainRun(dir.path(), state));
  EXPECT_EQ(test::maskedLocation(next.standardOutput), test::success());
  expectFiles(dir.path(), test::freshRunOf(asTheUserLeftThem));
  EXPECT_EQ(dir.listing(), test::kLinkedListing) << "the stale copy is retired";
  EXPECT_TRUE(noCopyIn(state));
}

INSTANTIATE_TEST_SUITE_P(Kills, EditAfterACrash,
                         testing::Values(kSettingsUntouched, kSettingsWritten, kListWritten),
                         [](const auto& row) { return std::to_string(row.index); });

// The user's new files, made in this order in a folder once the old menu's files are
// deleted; `reused` is the new file that must get back the inode number of the list that the
// killed run was writing.
struct NewFiles {
  const char* order;
  bool menuTakesNoNewFile;  // the menu's folder is immutable: the copy is in the state directory
  const char* folder;       // of the new files: the old menu's ("menu") or another
  std::vector<std::string> madeInOrder;
  const char* reused;
};
void PrintTo(const NewFiles& files, std::ostream* os) { *os << files.order; }

class FreedInodeNumber : public testing::TestWithParam<NewFiles> {};

// An image with so few inodes that ext4 hands out the lowest free number, at once.
constexpr unsigned kDiskMegabytes = 8;
constexpr unsigned kDiskInodes = 32;

std::string sortedListing(const std::vector<std::string>& names) {
  const std::set<std::string> sorted(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : sorted) listing += name + "\n";
  return listing;
}

void putLinkedFiles(const std::filesystem::path& folder, const DataFiles& files) {
  test::writeFile(folder / "QZX.DAT", files.settings);
  test::writeFile(folder / "PROGRAMS.DAT", files.programs);
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
    std::filesystem::create_hard_link(folder / name, folder / (std::string("LINK.") + name));
  }
}

TEST_P(FreedInodeNumber, ANewFileNeverGetsTheLeftOverCopysContents) {
  QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable());
  const test::LoopDisk disk(kDiskMegabytes, kDiskInodes);
  QZX_SKIP_IF_UNAVAILABLE(disk.unavailable());
  const NewFiles& c = GetParam();
  TempDir state;
  const std::filesystem::path menu = disk.path() / "menu";
  const std::filesystem::path folder = disk.path() / c.folder;
  std::filesystem::create_directory(menu);
  std::filesystem::create_directory(folder);
  putLinkedFiles(menu, test::version10FullList());
  const ino_t listInode = test::inodeOf(menu / "PROGRAMS.DAT");
  {
    std::optional<test::ImmutableFlag> noNewFile;
    if (c.menuTakesNoNewFile) {
      noNewFile.emplace(menu);
      ASSERT_EQ(noNewFile->failure(), "");
    }
    test::killRunAt(test::plainRun(menu, state), kListWritten.call, kListWritten.file,
                    kListWritten.nth);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(c.menuTakesNoNewFile ? !noCopyIn(state)
                                   : test::listingOf(menu) != test::kLinkedListing)
      << "the killed run left its copy";

  // The user deletes the menu's files and makes new ones.
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT", "LINK.QZX.DAT", "LINK.PROGRAMS.DAT"}) {
    std::filesystem::remove(menu / name);
  }
  const DataFiles another = test::anotherMenu();
  for (const std::string& name : c.madeInOrder) {
    test::writeFile(folder / name, name == "QZX.DAT"        ? another.settings
                                   : name == "PROGRAMS.DAT" ? another.programs
                                                            : "notes\r\n");
  }
  ASSERT_EQ(test::inodeOf(folder / c.reused), listInode) << "the number came back";

  const test::RunResult next = test::runRedirected(test::plainRun(folder, state));
  EXPECT_EQ(test::maskedLocation(next.standardOutput), test::success());
  expectFiles(folder, test::freshRunOf(another));
  EXPECT_EQ(test::listingOf(folder), sortedListing(c.madeInOrder)) << "the stale copy is retired";
  // A copy of a file in another folder is that folder's, for a run there.
  if (c.folder == std::string("menu")) {
    EXPECT_TRUE(noCopyIn(state));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FreedInodeNumber,
    testing::Values(NewFiles{"the list gets its own number back",
                             false,
                             "menu",
                             {"QZX.DAT", "PROGRAMS.DAT"},
                             "PROGRAMS.DAT"},
                    NewFiles{"the settings get the list's number",
                             false,
                             "menu",
                             {"NOTES.TXT", "QZX.DAT", "PROGRAMS.DAT"},
                             "QZX.DAT"},
                    NewFiles{"another folder's list gets the number, the copy in the state "
                             "directory",
                             true,
                             "other",
                             {"QZX.DAT", "PROGRAMS.DAT"},
                             "PROGRAMS.DAT"}),
    [](const auto& row) {
      return std::string(row.index == 0   ? "SameName"
                         : row.index == 1 ? "OtherName"
                                          : "OtherFolder");
    });

TEST(AnotherLoopDevice, TheTornFileIsHealedAndNoCopyIsLeft) {
  QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable());
  test::LoopDisk disk(kDiskMegabytes, kDiskInodes);
  QZX_SKIP_IF_UNAVAILABLE(disk.unavailable());
  TempDir state;
  const DataFiles old = test::version10FullList();
  const DataFiles converted = test::freshRunOf(old);
  test::putLinkedDataFiles(disk.root(), old);
  test::killRunAt(test::plainRun(disk.path(), state), kListWritten.call, kListWritten.file,
                  kListWritten.nth);
  if (HasFatalFailure()) return;
  tearTheList(disk.path() / "PROGRAMS.DAT", old, converted);
  if (HasFatalFailure()) return;

  const dev_t before = test::deviceOf(disk.path() / "PROGRAMS.DAT");
  ASSERT_EQ(disk.moveToAnotherLoopDevice(), "");
  ASSERT_NE(test::deviceOf(disk.path() / "PROGRAMS.DAT"), before) << "another device number";

  const test::RunResult next = test::runRedirected(test::plainRun(disk.path(), state));
  EXPECT_EQ(test::maskedLocation(next.standardOutput), test::success());
  expectFiles(disk.path(), converted);
  EXPECT_EQ(disk.root().listing(), test::kLinkedListing + "lost+found\n") << "no copy is left";
  EXPECT_TRUE(noCopyIn(state));
}

// FUSE file systems of the tests, over a backing directory.
class OnFuse : public testing::Test {
 protected:
  void SetUp() override { QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable()); }
  static test::Unavailable unavailable(const test::FaultyFileSystem& disk) {
    if (disk.failure().empty()) return {};
    return {"no FUSE file system: " + disk.failure(),
            std::filesystem::exists("/dev/fuse") && ::geteuid() == 0};
  }
  TempDir backing;
  TempDir mountPoint;
  TempDir state;
};

// After the crash the numbers are handed out afresh, and the program list is the first file
// looked up: it gets the number the settings file had when the killed run wrote it.
TEST_F(OnFuse, NumbersInLookupOrderNeverGiveAFileAnothersContents) {
  const test::FaultyFileSystem disk(backing.path(), mountPoint.path(), "lookup-order", "*");
  QZX_SKIP_IF_UNAVAILABLE(unavailable(disk));
  const DataFiles old = test::version10FullList();
  const DataFiles converted = test::freshRunOf(old);
  test::putLinkedDataFiles(mountPoint, old);
  const ino_t settingsInode = test::inodeOf(mountPoint / "QZX.DAT");
  test::killRunAt(test::plainRun(mountPoint.path(), state), kSettingsWritten.call,
                  kSettingsWritten.file, kSettingsWritten.nth);
  if (HasFatalFailure()) return;

  disk.renumber();
  ASSERT_EQ(test::inodeOf(mountPoint / "PROGRAMS.DAT"), settingsInode);

  const test::RunResult next = test::runRedirected(test::plainRun(mountPoint.path(), state));
  EXPECT_EQ(test::maskedLocation(next.standardOutput), test::success());
  expectFiles(mountPoint.path(), converted);
  EXPECT_EQ(mountPoint.listing(), test::kLinkedListing) << "no copy is left";
  EXPECT_TRUE(noCopyIn(state));
}

// The next run's put-back of the torn list goes nowhere, without an error: the file read back
// shows it, the copy stays, and a run on a sound disk at the same place heals the list from
// it.
TEST_F(OnFuse, APutBackThatTheDiskDroppedKeepsTheCopyAndIsADeviceError) {
  const DataFiles old = test::version10FullList();
  const DataFiles converted = test::freshRunOf(old);
  test::putLinkedDataFiles(backing, old);
  {
    const test::FaultyFileSystem disk(backing.path(), mountPoint.path(), "drop-write",
                                      "PROGRAMS.DAT", test::FaultyFileSystem::Fault::Disarmed);
    QZX_SKIP_IF_UNAVAILABLE(unavailable(disk));
    test::killRunAt(test::plainRun(mountPoint.path(), state), kListWritten.call, kListWritten.file,
                    kListWritten.nth);
    if (HasFatalFailure()) return;
    tearTheList(mountPoint / "PROGRAMS.DAT", old, converted);
    if (HasFatalFailure()) return;
    const std::string torn = backing.read("PROGRAMS.DAT");

    disk.arm();
    const test::RunResult dropped = test::runRedirected(test::plainRun(mountPoint.path(), state));
    EXPECT_EQ(test::maskedLocation(dropped.standardOutput), test::failure("Device I/O error"));
    EXPECT_EQ(hex(backing.read("PROGRAMS.DAT")), hex(torn)) << "nothing reached the list";
    EXPECT_NE(backing.listing(), test::kLinkedListing) << "the copy stays";
  }

  const test::FaultyFileSystem sound(backing.path(), mountPoint.path(), "none", "*");
  ASSERT_EQ(sound.failure(), "");
  const test::RunResult healed = test::runRedirected(test::plainRun(mountPoint.path(), state));
  EXPECT_EQ(test::maskedLocation(healed.standardOutput), test::success());
  expectFiles(backing.path(), converted);
  EXPECT_EQ(backing.listing(), test::kLinkedListing);
  EXPECT_TRUE(noCopyIn(state));
}

// The list's new contents, written in place, go nowhere without an error: the file read
// back shows it, and the run reports a device error rather than success, the list as it was.
TEST_F(OnFuse, AWriteInPlaceThatTheDiskDroppedIsADeviceError) {
  const DataFiles old = test::version10FullList();
  const DataFiles converted = test::freshRunOf(old);
  test::putLinkedDataFiles(backing, old);
  const test::FaultyFileSystem disk(backing.path(), mountPoint.path(), "drop-write",
                                    "PROGRAMS.DAT");
  QZX_SKIP_IF_UNAVAILABLE(unavailable(disk));
  const test::RunResult run = test::runRedirected(test::plainRun(mountPoint.path(), state));
  EXPECT_EQ(test::maskedLocation(run.standardOutput), test::failure("Device I/O error"));
  EXPECT_EQ(hex(backing.read("QZX.DAT")), hex(converted.settings));
  EXPECT_EQ(hex(backing.read("PROGRAMS.DAT")), hex(old.programs));
  EXPECT_EQ(backing.listing(), test::kLinkedListing) << "nothing left behind";
  EXPECT_TRUE(noCopyIn(state));
}

}  // namespace
}  // namespace qzx
