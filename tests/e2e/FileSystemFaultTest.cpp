// Whole runs on file systems that refuse or fail: a disk whose reads, writes or flushes fail
// (a FUSE file system), a read-only mount, the immutable flag on the file or its directory,
// a read-only file, a disk that fills while the program list is written. Each run reports
// the failure with its number and exit code 0, leaves no new file behind, and leaves each
// data file with exactly its old contents, or its new ones when it was converted first.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "e2e/RunOutcome.h"
#include "support/FileSystemFaults.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/Unavailable.h"

namespace qzx {
namespace {

using test::TempDir;

const std::string kSettings10 = test::exampleFile("version-1.0", "QZX.DAT");
const std::string kSettings11 = test::exampleFile("version-1.1", "QZX.DAT");
const std::string kList10 = test::exampleFile("version-1.0", "PROGRAMS.DAT");
const std::string kList11 = test::exampleFile("version-1.1", "PROGRAMS.DAT");

// The pattern of the program's new files, for the file system that fails on them.
constexpr const char* kNewFiles = "QZ??????.N??";

test::RunResult convert(const std::filesystem::path& directory,
                        std::vector<std::string> arguments = {}) {
  return test::runRedirected(
      {.arguments = std::move(arguments), .standardInput = "x", .directory = directory});
}

struct DiskFaultCase {
  const char* name;
  const char* operation;  // "none": no fault
  const char* pattern;
  const char* report;  // nullptr: the run succeeds
  bool settingsConverted;
  bool listConverted;
};

void PrintTo(const DiskFaultCase& c, std::ostream* os) { *os << c.name; }

class FileSystemFault_FailingDisk : public testing::TestWithParam<DiskFaultCase> {};

TEST_P(FileSystemFault_FailingDisk, EndsAsTheFailureSaysAndKeepsEveryFileWhole) {
  const DiskFaultCase& c = GetParam();
  TempDir backing;
  TempDir mountPoint;
  test::putVersion10Examples(backing);
  test::RunResult result;
  {
    test::FaultyFileSystem disk(backing.path(), mountPoint.path(), c.operation, c.pattern);
    QZX_SKIP_IF_UNAVAILABLE(disk.unavailable());
    result = convert(mountPoint.path());
  }
  EXPECT_TRUE(test::endedWith(result, backing, c.report,
                              c.settingsConverted ? kSettings11 : kSettings10,
                              c.listConverted ? kList11 : kList10));
}

constexpr const char* kIoError = "Device I/O error";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSystemFault_FailingDisk,
    testing::Values(
        DiskFaultCase{"settings file read",                        "read", "QZX.DAT",      kIoError, false, false},
        DiskFaultCase{"new settings file written",                 "write", kNewFiles,      kIoError, false, false},
        DiskFaultCase{"new settings file flushed to the disk",     "fsync", kNewFiles,      kIoError, false, false},
        DiskFaultCase{"new settings file closed",                  "flush", kNewFiles,      kIoError, false, false},
        DiskFaultCase{"program list read",                         "read", "PROGRAMS.DAT", kIoError, true,  false},
        // The old file stays open, and locked, until its new contents stand in its place;
        // nothing was ever written through that descriptor, so its failing close afterwards
        // loses nothing.
        DiskFaultCase{"old program list closed after its rewrite", "flush", "PROGRAMS.DAT", nullptr,  true,  true},
        DiskFaultCase{"no fault",                                  "none", "*",            nullptr,  true,  true}));
// clang-format on

TEST(FileSystemFault_ReadOnlyDisk, ABindMountRefusesTheWriteAsAWriteProtectedDisk) {
  TempDir data;
  TempDir view;
  test::putVersion10Examples(data);
  test::ScopedMount mount;
  QZX_SKIP_IF_UNAVAILABLE(test::mountRefused(mount.bindReadOnly(data.path(), view.path())));
  EXPECT_TRUE(
      test::endedWith(convert(view.path()), data, "Permission denied", kSettings10, kList10));
  EXPECT_TRUE(test::endedWith(convert(view.path(), {"/P"}), data, "Permission denied", kSettings10,
                              kList10));
}

TEST(FileSystemFault_ReadOnlyDisk, AReadOnlyTmpfsRefusesTheWriteAsAWriteProtectedDisk) {
  TempDir at;
  test::ScopedMount mount;
  QZX_SKIP_IF_UNAVAILABLE(test::mountRefused(mount.mountTmpfs(at.path(), "size=1m")));
  test::putVersion10Examples(at);
  ASSERT_EQ(mount.remountReadOnly("size=1m"), "");
  EXPECT_TRUE(test::endedWith(convert(at.path()), at, "Permission denied", kSettings10, kList10));
}

TEST(FileSystemFault_RefusedWrite, AnImmutableFileIsAnAccessError) {
  TempDir dir;
  test::putVersion10Examples(dir);
  const test::ImmutableFlag flag(dir / "QZX.DAT");
  QZX_SKIP_IF_UNAVAILABLE(flag.unavailable());
  EXPECT_TRUE(
      test::endedWith(convert(dir.path()), dir, "Path/File access error", kSettings10, kList10));
}

// The directory takes no new file, but the files in it may be written: in place, behind a
// rollback copy in the user's state directory. With no place for a copy, nothing changes.
TEST(FileSystemFault_RefusedWrite,
     AnImmutableDirectorysWritableFilesAreConvertedInPlaceBehindACopy) {
  for (const bool stateDirectory : {false, true}) {
    SCOPED_TRACE(stateDirectory ? "with a state directory" : "without a state directory");
    TempDir dir;
    TempDir state;
    test::putVersion10Examples(dir);
    const test::ImmutableFlag flag(dir.path());
    QZX_SKIP_IF_UNAVAILABLE(flag.unavailable());
    std::vector<std::string> environment;
    if (stateDirectory) environment.push_back("XDG_STATE_HOME=" + state.path().string());
    const test::RunResult result = test::runRedirected({.arguments = {},
                                                        .standardInput = "x",
                                                        .directory = dir.path(),
                                                        .environment = environment});
    if (stateDirectory) {
      EXPECT_TRUE(test::endedWith(result, dir, nullptr, kSettings11, kList11));
      EXPECT_TRUE(std::filesystem::is_empty(state / "qzxcnvt")) << "the copies are removed";
    } else {
      EXPECT_TRUE(test::endedWith(result, dir, "Path/File access error", kSettings10, kList10));
    }
  }
}

// The owner's write bit is the read-only attribute: it holds for root too.
TEST(FileSystemFault_RefusedWrite, AReadOnlyFileIsAnAccessErrorEvenForRoot) {
  TempDir dir;
  test::putVersion10Examples(dir);
  std::filesystem::permissions(dir / "PROGRAMS.DAT", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read);
  EXPECT_TRUE(
      test::endedWith(convert(dir.path()), dir, "Path/File access error", kSettings11, kList10));
}

// Forty entries of about 300 bytes: a list of three 4 KiB pages, old and new.
std::string longList() {
  std::string list;
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(100 + i);
    list += "\"Program " + n + " " + std::string(60, 'p') + "\",\"C:\\" + std::string(60, 'd') +
            "\\P" + n + ".EXE\",\"C:\\" + std::string(60, 'w') + "\",\"/" +
            std::string(60, 'o') + "\"\r\n";
  }
  return list;
}

// Room for the new contents, not for a second copy of them: the list is written in place.
TEST(FileSystemFault_FullDisk, TheDiskFillingWhileTheListIsWrittenIsMetInPlace) {
  TempDir at;
  test::ScopedMount mount;
  QZX_SKIP_IF_UNAVAILABLE(test::mountRefused(mount.mountTmpfs(at.path(), "size=64k")));
  const std::string list = longList();
  ASSERT_GT(list.size(), 2u * 4096u);
  at.write("QZX.DAT", kSettings10);
  at.write("PROGRAMS.DAT", list);
  // What is left: room for the new settings file beside the old one, not for a new list
  // beside the old one, but for the few bytes the list grows by.
  struct statvfs room {};
  ASSERT_EQ(::statvfs(at.path().c_str(), &room), 0);
  ASSERT_GT(room.f_bavail, 2u);
  at.write("filler", std::string((room.f_bavail - 2) * room.f_bsize, 'f'));

  TempDir state;  // the rollback copy's place, since the full disk has none
  const test::RunResult result =
      test::runRedirected({.arguments = {},
                           .standardInput = "x",
                           .directory = at.path(),
                           .environment = {"XDG_STATE_HOME=" + state.path().string()}});
  std::filesystem::remove(at / "filler");
  std::string converted = list;
  for (std::size_t end = converted.find("\r\n"); end != std::string::npos;
       end = converted.find("\r\n", end + 5)) {
    converted.insert(end, ",\"\"");
  }
  EXPECT_TRUE(test::endedWith(result, at, nullptr, kSettings11, converted));
}

}  // namespace
}  // namespace qzx
