// Whole runs with one system call on a data file or on a new file failing, made by strace:
// every failure is reported with its number, the run ends with exit code 0, no new file is
// left behind, and each data file holds exactly its old contents, or its new ones when it
// was converted before the failure.
#include <gtest/gtest.h>

#include <string_view>

#include "e2e/RedirectedRunTexts.h"
#include "support/SystemCallFault.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::kFirstNewFile;
using test::kSecondNewFile;
using test::SystemCallFault;
using test::TempDir;

enum class Outcome { Unchanged, SettingsConverted, BothConverted };

struct FaultCase {
  const char* name;
  SystemCallFault fault;
  const char* report;  // nullptr: the run succeeds
  Outcome outcome;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SystemCallFaultTest : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable()); }
};

TEST_P(SystemCallFaultTest, ReportsTheFailureAndKeepsEveryFileWhole) {
  const FaultCase& c = GetParam();
  TempDir dir;
  test::putVersion10Examples(dir);
  const test::FaultedRun faulted =
      test::runWithSystemCallFault(
          {.arguments = {}, .standardInput = "x", .directory = dir.path()}, c.fault);

  ASSERT_TRUE(faulted.placed) << "the fault met another call:\n" << faulted.trace;
  ASSERT_EQ(faulted.injected.size(), 1u) << "the planned call failed once:\n" << faulted.trace;
  const std::string& injected = faulted.injected[0];
  EXPECT_TRUE(test::isCallOf(
      std::string_view(injected).substr(injected.find_first_not_of("0123456789 ")), c.fault.call))
      << injected;
  EXPECT_EQ(faulted.run.exitCode, 0);
  const std::string expected = c.report ? test::failure(c.report) : test::success();
  EXPECT_EQ(hex(test::maskedLocation(faulted.run.standardOutput)), hex(expected));
  const bool settingsNew = c.outcome != Outcome::Unchanged;
  const bool listNew = c.outcome == Outcome::BothConverted;
  EXPECT_EQ(hex(dir.read("QZX.DAT")),
            hex(test::exampleFile(settingsNew ? "version-1.1" : "version-1.0", "QZX.DAT")));
  EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")),
            hex(test::exampleFile(listNew ? "version-1.1" : "version-1.0", "PROGRAMS.DAT")));
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n") << "no new file left behind";
}

// What the run reports: a failure's text, or nothing when it succeeds.
constexpr const char* kSucceeds = nullptr;
constexpr const char* kIoError = "Device I/O error";
constexpr const char* kAccessError = "Path/File access error";
constexpr const char* kBadRecord = "Bad record number";
constexpr const char* kNotReady = "Disk not ready";

using enum Outcome;

// The settings file is the first file written, the program list the second: their new files
// are the run's first and second. A row: the call that fails (its kind, its file, which of
// them, the error, or a short count instead), the report, and what stands converted after.
// clang-format off
const FaultCase kCases[] = {
    {"settings file open for reading",                             {"openat", "QZX.DAT", 1},                  kIoError,     Unchanged},
    {"settings file refused for reading",                          {"openat", "QZX.DAT", 1, "EACCES"},        kAccessError, Unchanged},
    {"settings file read",                                         {"read", "QZX.DAT", 1},                    kIoError,     Unchanged},
    // The old file is held open until its rewrite is over; nothing was written
    // through it, so its close can lose nothing.
    {"settings file closed after its rewrite",                     {"close", "QZX.DAT", 1},                   kSucceeds,    BothConverted},
    {"settings file read, interrupted",                            {"read", "QZX.DAT", 1, "EINTR"},           kSucceeds,    BothConverted},
    {"settings new file made",                                     {"openat", kFirstNewFile, 1},              kIoError,     Unchanged},
    {"settings new file made in a full directory",                 {"openat", kFirstNewFile, 1, "ENOSPC"},    kSucceeds,    BothConverted},
    {"settings new file made on a read-only disk",                 {"openat", kFirstNewFile, 1, "EROFS"},     kSucceeds,    BothConverted},
    {"settings new file given the old one's permissions",          {"fchmod", kFirstNewFile, 1},              kIoError,     Unchanged},
    {"settings new file's owner not offered by the file system",   {"fchown", kFirstNewFile, 1, "EPERM"},     kSucceeds,    BothConverted},
    {"settings write-out",                                         {"write", kFirstNewFile, 1},               kIoError,     Unchanged},
    // No room for a second copy: the same contents are written in place.
    {"settings write-out, no space",                               {"write", kFirstNewFile, 1, "ENOSPC"},     kSucceeds,    BothConverted},
    {"settings write-out, over quota",                             {"write", kFirstNewFile, 1, "EDQUOT"},     kSucceeds,    BothConverted},
    {"settings write-out, cut short",                              {"write", kFirstNewFile, 1, "", 3},        kSucceeds,    BothConverted},
    {"settings write-out, interrupted",                            {"write", kFirstNewFile, 1, "EINTR"},      kSucceeds,    BothConverted},
    {"settings new file positioned at its end",                    {"lseek", kFirstNewFile, 1},               kBadRecord,   Unchanged},
    {"settings new file flushed",                                  {"fsync", kFirstNewFile, 1},               kIoError,     Unchanged},
    {"settings new file closed",                                   {"close", kFirstNewFile, 1},               kIoError,     Unchanged},
    {"settings new file closed, interrupted",                      {"close", kFirstNewFile, 1, "EINTR"},      kSucceeds,    BothConverted},
    {"settings new file put in place",                             {"rename", kFirstNewFile, 1},              kIoError,     Unchanged},
    {"settings new file without medium",                           {"rename", kFirstNewFile, 1, "ENOMEDIUM"}, kNotReady,    Unchanged},
    // Once the new file stands in the old one's place, a failure to make its
    // directory entry durable is reported, and the file stays converted.
    {"directory flushed after the settings file was put in place", {"fsync", ".", 1},                         kIoError,     SettingsConverted},
    {"program list read",                                          {"read", "PROGRAMS.DAT", 1},               kIoError,     SettingsConverted},
    {"program list read at its end",                               {"read", "PROGRAMS.DAT", 2},               kIoError,     SettingsConverted},
    {"program list new file made",                                 {"openat", kSecondNewFile, 1},             kIoError,     SettingsConverted},
    {"program list write-out",                                     {"write", kSecondNewFile, 1},              kIoError,     SettingsConverted},
    {"program list write-out, no space",                           {"write", kSecondNewFile, 1, "ENOSPC"},    kSucceeds,    BothConverted},
    {"program list new file flushed",                              {"fsync", kSecondNewFile, 1},              kIoError,     SettingsConverted},
    {"program list new file closed",                               {"close", kSecondNewFile, 1},              kIoError,     SettingsConverted},
    {"program list new file put in place",                         {"rename", kSecondNewFile, 1},             kIoError,     SettingsConverted},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, SystemCallFaultTest, testing::ValuesIn(kCases));

}  // namespace
}  // namespace qzx
