// In a sticky directory that anyone may add files to, another user plants a file under the
// name a rollback copy of the victim's data file takes: a forgery whose header claims 2 GiB
// (on a sparse file that long), a tiny damaged one, or a whole, well-formed copy of other
// records. A candidate of another user is never read and never stops a run: the victim's run
// converts its files (in place, behind a copy of its own under another name), holds no more
// memory than a run without the planted file, and leaves the planted file as it found it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/LinkedDataFiles.h"
#include "e2e/RedirectedRunTexts.h"
#include "rewrite/RollbackFormat.h"
#include "support/ForgedCopy.h"
#include "support/Launcher.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

constexpr unsigned kVictim = 4711;
constexpr unsigned kPlanter = 4712;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Beyond the memory of the same run without the planted file: the program's own
// differences from run to run, far less than any planted length.
constexpr long kSlackKilobytes = 4096;
constexpr std::uint64_t kTwoGigabytes = 2ull << 30;

std::vector<std::string> environment(const TempDir& state) {
  std::vector<std::string> entries{"XDG_STATE_HOME=" + state.path().string()};
  // Freed memory goes back at once, so that the sanitizer's quarantine is not counted.
  if (kSanitized) {
    entries.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  }
  return entries;
}

// The victim's files, in place behind a second link, in a directory like /tmp.
struct VictimsDirectory {
  VictimsDirectory() {
    std::filesystem::permissions(dir.path(),
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    test::putLinkedDataFiles(dir, test::version10FullList());
    for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
      EXPECT_EQ(::chown((dir / name).c_str(), kVictim, kVictim), 0);
    }
    EXPECT_EQ(::chown(state.path().c_str(), kVictim, kVictim), 0);
  }

  test::RunResult victimsRun() const {
    return test::runRedirected({.arguments = {},
                                .standardInput = "x",
                                .directory = dir.path(),
                                .environment = environment(state),
                                .runUnder = test::asUser(kVictim, kVictim),
                                .measureMemory = true});
  }

  TempDir dir;
  TempDir state;
};

struct Forgery {
  const char* name;
  // The planted file's bytes, and the length it is stretched to (sparse) when longer.
  std::string (*bytes)(const std::filesystem::path& dataFile);
  std::uint64_t length;
};
void PrintTo(const Forgery& forgery, std::ostream* os) { *os << forgery.name; }

const Forgery kForgeries[] = {
    {"a header claiming 2 GiB, on a file of that length",
     [](const std::filesystem::path& dataFile) {
       return test::forgedRollbackCopy(dataFile, kTwoGigabytes, "");
     },
     kTwoGigabytes},
    {"a tiny damaged copy",
     [](const std::filesystem::path& dataFile) {
       return test::forgedRollbackCopy(dataFile, 16, std::string(16, 'y') + "!");
     },
     0},
    {"a whole copy of other records",
     [](const std::filesystem::path& dataFile) {
       const std::string records = test::anotherMenu().settings;
       return test::forgedRollbackCopy(dataFile, records.size(), records);
     },
     0},
};

std::string firstBytes(const std::filesystem::path& path, std::size_t count) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(count, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// A listing, one name a line, sorted, with one name more.
std::string withName(const std::string& listing, const std::string& name) {
  std::set<std::string> names{name};
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) names.insert(line);
  std::string sorted;
  for (const std::string& each : names) sorted += each + "\n";
  return sorted;
}

class PlantedCopy : public testing::TestWithParam<Forgery> {};

TEST_P(PlantedCopy, TheVictimsRunConvertsWithinItsMemoryAndLeavesTheFileAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as two other users";
  const Forgery& forgery = GetParam();
  const test::DataFiles converted = test::freshRunOf(test::version10FullList());
  long plainKilobytes = 0;
  {
    const VictimsDirectory plain;
    const test::RunResult run = plain.victimsRun();
    ASSERT_EQ(test::maskedLocation(run.standardOutput), test::success());
    plainKilobytes = run.maxResidentKilobytes;
  }

  const VictimsDirectory victims;
  const std::filesystem::path planted =
      victims.dir / test::rollbackCopyNameOf(victims.dir / "QZX.DAT");
  const std::string bytes = forgery.bytes(victims.dir / "QZX.DAT");
  test::writeFile(planted, bytes);
  if (forgery.length > bytes.size()) std::filesystem::resize_file(planted, forgery.length);
  ASSERT_EQ(::chown(planted.c_str(), kPlanter, kPlanter), 0);
  std::filesystem::permissions(
      planted, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  const test::RunResult run = victims.victimsRun();
  EXPECT_EQ(test::maskedLocation(run.standardOutput), test::success());
  EXPECT_EQ(hex(victims.dir.read("QZX.DAT")), hex(converted.settings));
  EXPECT_EQ(hex(victims.dir.read("PROGRAMS.DAT")), hex(converted.programs));
  EXPECT_LE(run.maxResidentKilobytes, plainKilobytes + kSlackKilobytes)
      << "a run without the planted file holds " << plainKilobytes << " KiB";

  struct stat facts {};
  ASSERT_EQ(::stat(planted.c_str(), &facts), 0) << "the planted file stays";
  EXPECT_EQ(facts.st_uid, kPlanter);
  EXPECT_EQ(static_cast<std::uint64_t>(facts.st_size),
            std::max<std::uint64_t>(forgery.length, bytes.size()));
  EXPECT_EQ(hex(firstBytes(planted, bytes.size())), hex(bytes));
  EXPECT_EQ(victims.dir.listing(), withName(test::kLinkedListing, planted.filename().string()))
      << "no copy of the victim's own is left";
}

INSTANTIATE_TEST_SUITE_P(Forgeries, PlantedCopy, testing::ValuesIn(kForgeries),
                         [](const auto& row) { return std::to_string(row.index); });

// The victim's own file under the copy's name, a header that claims 1 TiB on a file of a few
// bytes: a candidate of this user's own is read, but nothing is sized by the number in it.
TEST(OwnDamagedCopy, AClaimOfATebibyteCostsTheRunNoMemory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  constexpr std::uint64_t kTebibyte = 1ull << 40;
  long plainKilobytes = 0;
  {
    const VictimsDirectory plain;
    plainKilobytes = plain.victimsRun().maxResidentKilobytes;
  }
  const VictimsDirectory victims;
  const std::filesystem::path planted =
      victims.dir / test::rollbackCopyNameOf(victims.dir / "QZX.DAT");
  test::writeFile(planted, test::forgedRollbackCopy(victims.dir / "QZX.DAT", kTebibyte, "old"));
  ASSERT_EQ(::chown(planted.c_str(), kVictim, kVictim), 0);

  const test::RunResult run = victims.victimsRun();
  const test::DataFiles converted = test::freshRunOf(test::version10FullList());
  EXPECT_EQ(test::maskedLocation(run.standardOutput), test::success());
  EXPECT_EQ(hex(victims.dir.read("QZX.DAT")), hex(converted.settings));
  EXPECT_EQ(hex(victims.dir.read("PROGRAMS.DAT")), hex(converted.programs));
  EXPECT_LE(run.maxResidentKilobytes, plainKilobytes + kSlackKilobytes)
      << "a run without the planted file holds " << plainKilobytes << " KiB";
}

}  // namespace
}  // namespace qzx
