// Whole runs on data files that no menu program wrote: random bytes, megabytes of NUL bytes,
// one line of many megabytes, fields of every length around the 255-byte collecting area
// and around the string storage's limit, a Ctrl-Z anywhere. Every run ends by itself, at
// once, with exit code 0 and either the converted file or a report and the file unchanged;
// its memory stays within what a normal run takes plus a fixed amount, however large the
// file; and a long field stops at the string storage's limit instead of being read to its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>
#include <set>

#include "e2e/RedirectedRunTexts.h"
#include "failure/String.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A run ends by itself having used at most this much processor time. It is the processor
// time that is bounded, not the time on the clock: on a loaded machine a run that does
// little may still wait long for its turn.
constexpr std::chrono::milliseconds kEndsWithin{kSanitized ? 10000 : 2000};
// A run still going after this long on the clock is killed as hung: far beyond any wait for
// a turn, far below the hours a run that read a huge file to its end would take.
constexpr int kHungAfterSeconds = kSanitized ? 60 : 30;
// Memory beyond a normal run's: the string storage and the program's fixed buffers, with
// room to spare, but far less than any of the large files below.
constexpr long kFixedKilobytes = 1024 + 3 * static_cast<long>(kStringStorageCapacity) / 1024;

constexpr std::size_t kMegabyte = 1024 * 1024;

// The reports that the contents of a data file can cause, and nothing else.
const std::set<std::string> kDataReports{"Input past end of file", "Overflow", "Type mismatch",
                                         "Out of string space", "Subscript out of range"};

struct DataFile {
  const char* name;
  const char* switchText;  // converts this file only
  std::string_view writtenEnd;  // how the write form of a converted file ends
};
const DataFile kSettingsFile{"QZX.DAT", "/M", "\r\n11,1,7,1,0\r\n"};
const DataFile kProgramList{"PROGRAMS.DAT", "/P", ",\"\"\r\n"};

std::vector<std::string> environment() {
  // Freed memory goes back at once, so that the sanitizer's quarantine is not counted.
  if (kSanitized) return {"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
  return {};
}

test::RunResult convert(const TempDir& dir, const DataFile& file) {
  return test::runRedirected({.arguments = {file.switchText},
                              .standardInput = "x",
                              .directory = dir.path(),
                              .environment = environment(),
                              .timeoutSeconds = kHungAfterSeconds,
                              .measureMemory = true});
}

// What a normal run of the bundled examples holds at most.
long normalRunKilobytes() {
  static const long kilobytes = [] {
    TempDir dir;
    test::putVersion10Examples(dir);
    long most = 0;
    for (const DataFile* file : {&kSettingsFile, &kProgramList}) {
      most = std::max(most, convert(dir, *file).maxResidentKilobytes);
    }
    return most;
  }();
  return kilobytes;
}

std::optional<std::string> reportIn(const std::string& output) {
  static const std::regex report(
      "\r\n([^\r\n]+) in module QZXCNVT  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  std::smatch match;
  const std::string start = test::banner() + test::kProgress;
  if (output.rfind(start, 0) != 0) return std::nullopt;
  const std::string after = output.substr(start.size());
  if (!std::regex_match(after, match, report)) return std::nullopt;
  return match[1].str();
}

// The run ended by itself, soon, within its memory; it converted the file or reported a
// failure that the data explains and left the file as it was. Gives the report, or "".
std::string expectEndedSafely(const TempDir& dir, const DataFile& file, const std::string& before,
                              const test::RunResult& result) {
  EXPECT_FALSE(result.timedOut) << "the run did not end by itself";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_LT(result.processorTime, kEndsWithin);
  EXPECT_LE(result.maxResidentKilobytes, normalRunKilobytes() + kFixedKilobytes)
      << "a normal run holds " << normalRunKilobytes() << " KiB";
  EXPECT_EQ(dir.listing(), std::string(file.name) + "\n") << "no new file left behind";
  const std::string after = dir.read(file.name);
  if (result.standardOutput == test::success()) {
    const bool rewritten = after.empty() || after.ends_with(file.writtenEnd);
    EXPECT_TRUE(after == before || rewritten) << "neither unchanged nor in the write form";
    return "";
  }
  const std::optional<std::string> report = reportIn(result.standardOutput);
  EXPECT_TRUE(report && kDataReports.count(*report))
      << "unexpected output: " << result.standardOutput.substr(test::banner().size());
  EXPECT_TRUE(after == before) << "a failed run changed the file";
  return report.value_or("");
}

std::string runOn(const DataFile& file, const std::string& contents) {
  TempDir dir;
  dir.write(file.name, contents);
  return expectEndedSafely(dir, file, contents, convert(dir, file));
}

// Random bytes of three kinds: any byte; any byte but Ctrl-Z, so that the whole file is
// read; and the bytes of record text, so that fields, quotes and line ends come often.
enum class Alphabet { AnyByte, NoCtrlZ, RecordText };

std::string randomBytes(unsigned seed, std::size_t size, Alphabet alphabet) {
  using namespace std::string_literals;  // the NUL byte and the letters after it belong too
  static const std::string recordText =
      "0123456789+-.,,,,\"\"\"  \t\r\r\n\n\x00"
      "EeDd%!#&ab"s;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> pick(0, recordText.size() - 1);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    switch (alphabet) {
      case Alphabet::AnyByte: c = static_cast<char>(byte(random)); break;
      case Alphabet::NoCtrlZ:
        do c = static_cast<char>(byte(random)); while (c == '\x1A');
        break;
      case Alphabet::RecordText: c = recordText[pick(random)]; break;
    }
  }
  return bytes;
}

TEST(HostileInput, RandomBytesEndInAConversionOrAReport) {
  for (const DataFile* file : {&kSettingsFile, &kProgramList}) {
    for (const Alphabet alphabet : {Alphabet::AnyByte, Alphabet::NoCtrlZ, Alphabet::RecordText}) {
      for (const std::size_t size : {std::size_t{64}, std::size_t{4096}, kMegabyte}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
          SCOPED_TRACE(testing::Message() << file->name << " alphabet " << static_cast<int>(alphabet)
                                          << " size " << size << " seed " << seed);
          runOn(*file, randomBytes(seed, size, alphabet));
        }
      }
    }
  }
}

TEST(HostileInput, MegabytesOfNulBytesAreIgnoredWithinBoundedMemory) {
  const std::string nul(8 * kMegabyte, '\0');
  EXPECT_EQ(runOn(kSettingsFile, nul), "Input past end of file");
  EXPECT_EQ(runOn(kProgramList, nul), "Input past end of file");

  // Inside a field they are dropped: the file converts as if they were not there.
  TempDir dir;
  std::string settings = test::readFile(QZX_SOURCE_DIR "/examples/version-1.0/QZX.DAT");
  settings.insert(settings.find("MENU"), nul);
  dir.write("QZX.DAT", settings);
  EXPECT_EQ(expectEndedSafely(dir, kSettingsFile, settings, convert(dir, kSettingsFile)), "");
  EXPECT_EQ(hex(dir.read("QZX.DAT")),
            hex(test::readFile(QZX_SOURCE_DIR "/examples/version-1.1/QZX.DAT")));
}

TEST(HostileInput, OneLineOfManyMegabytesEndsAtTheStringStorage) {
  const std::string text(8 * kMegabyte, 'a');
  EXPECT_EQ(runOn(kSettingsFile, text), "Out of string space");
  EXPECT_EQ(runOn(kProgramList, text), "Out of string space");
  EXPECT_EQ(runOn(kProgramList, "\"" + text), "Out of string space");
  EXPECT_EQ(runOn(kSettingsFile, std::string(8 * kMegabyte, '7')), "Out of string space");

  // Many short fields on the line: the settings file takes its 34 and no more; the list
  // stops at the entry that does not fit its table.
  std::string fields;
  for (std::size_t i = 0; i < 4 * kMegabyte; ++i) fields += "1,";
  EXPECT_EQ(runOn(kSettingsFile, fields), "");
  EXPECT_EQ(runOn(kProgramList, fields), "Subscript out of range");
}

// A long field followed by a hole of a terabyte: a reader that took the field to its end
// would read NUL bytes for hours. It must stop at the string storage's limit.
TEST(HostileInput, ALongFieldIsNeverReadToItsEnd) {
  struct Case {
    const DataFile* file;
    std::string start;
  };
  const std::string longText(64 * 1024, 'z');
  for (const Case& c : {Case{&kSettingsFile, longText},
                        Case{&kSettingsFile, "1,2,3,4,5,6,\"" + longText},
                        Case{&kSettingsFile, std::string(64 * 1024, '5')},
                        Case{&kProgramList, "a,b,c," + longText},
                        Case{&kProgramList, "\"" + longText}}) {
    SCOPED_TRACE(c.start.substr(0, 16));
    TempDir dir;
    dir.write(c.file->name, c.start);
    const int fd = ::open((dir / c.file->name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const bool sparse = ::ftruncate(fd, off_t{1} << 40) == 0;
    ::close(fd);
    // A skip everywhere: a file system's own limit, no lack of the set-up.
    if (!sparse) GTEST_SKIP() << "this file system holds no terabyte-sized sparse file";
    const test::RunResult result = convert(dir, *c.file);
    EXPECT_FALSE(result.timedOut) << "the field was read past the string storage's limit";
    EXPECT_EQ(reportIn(result.standardOutput).value_or("no report"), "Out of string space");
    EXPECT_LT(result.processorTime, kEndsWithin);
  }
}

// The settings file with the first String field replaced, before and after conversion.
std::string settingsWithField(const std::string& field) {
  return "3,1,0.50,1.0,12.75,1e2," + field +
         ",\"b\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n80,25,1,0,3.7,+12,007,-5\r\n";
}
std::string convertedWithField(const std::string& value) {
  return "3,1,.5,1,12.75,100,\"" + value +
         "\",\"b\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n80,25,1,0,4,12,7,-5\r\n"
         "11,1,7,1,0\r\n";
}

// Converts a settings file whose first String field holds length bytes, quoted or not:
// true when it converted to exactly the expected bytes, false when it reported that the
// string storage is full and left the file unchanged.
bool convertsFieldOfLength(std::size_t length, bool quoted) {
  const std::string value(length, 'q');
  const std::string before = settingsWithField(quoted ? "\"" + value + "\"" : value);
  TempDir dir;
  dir.write("QZX.DAT", before);
  const std::string report = expectEndedSafely(dir, kSettingsFile, before, convert(dir, kSettingsFile));
  if (report.empty()) {
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(convertedWithField(value))) << "length " << length;
    return true;
  }
  EXPECT_EQ(report, "Out of string space") << "length " << length;
  return false;
}

TEST(HostileInput, FieldsOfEveryLengthAroundTheCollectingAreaConvertWhole) {
  for (const bool quoted : {false, true}) {
    for (const std::size_t around : {255u, 510u, 765u, 1020u}) {
      for (std::size_t length = around - 3; length <= around + 3; ++length) {
        EXPECT_TRUE(convertsFieldOfLength(length, quoted)) << "length " << length;
      }
    }
  }
}

// A field is collected while the String that holds it so far and the next, longer one both
// fit the storage, and its value needs room beside the collected text: the longest field
// that converts is a little less than half the storage. Every length up to it converts;
// every longer one is reported before anything is written.
TEST(HostileInput, FieldsAroundTheStringStorageLimitConvertOrAreReported) {
  for (const bool quoted : {false, true}) {
    std::size_t converts = 0;
    std::size_t fails = kStringStorageCapacity;
    ASSERT_FALSE(convertsFieldOfLength(fails, quoted));
    while (fails - converts > 1) {
      const std::size_t middle = (converts + fails) / 2;
      (convertsFieldOfLength(middle, quoted) ? converts : fails) = middle;
    }
    EXPECT_GT(converts, kStringStorageCapacity / 2 - 2 * 255) << "quoted " << quoted;
    EXPECT_LT(converts, kStringStorageCapacity / 2) << "quoted " << quoted;
    for (std::size_t length = converts - 3; length <= converts + 4; ++length) {
      EXPECT_EQ(convertsFieldOfLength(length, quoted), length <= converts)
          << "length " << length << " quoted " << quoted;
    }
  }
}

TEST(HostileInput, ListEntriesThatOverfillTheStorageAreReported) {
  std::string list;
  for (int i = 0; i < 40; ++i) {
    const std::string field(400, 'e');
    list += "\"" + field + "\"," + field + "," + field + ",\"" + field + "\"\r\n";
  }
  EXPECT_EQ(runOn(kProgramList, list), "Out of string space");
}

// A list of 40 entries whose first field has the given length, 119 more fields longer than
// the collecting area and 40 that fit it: read, it fills the string storage to within a few
// bytes, since a short field needs no room beside its value.
std::string listFillingTheStorage(std::size_t firstLength) {
  std::vector<std::string> fields(160, std::string(427, 'e'));
  fields[0] = std::string(firstLength, 'f');
  for (std::size_t i = 120; i < fields.size(); ++i) fields[i] = std::string(254, 's');
  std::string list;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    list += "\"" + fields[i] + "\"" + (i % 4 == 3 ? "\r\n" : ",");
  }
  return list;
}

// Whether the run converted the list; a converted list means the run finished, with the
// end of the progress row and the closing message, however little room the list left.
bool convertsListFillingTheStorage(std::size_t firstLength) {
  const std::string before = listFillingTheStorage(firstLength);
  TempDir dir;
  dir.write(kProgramList.name, before);
  const test::RunResult result = convert(dir, kProgramList);
  const std::string report = expectEndedSafely(dir, kProgramList, before, result);
  const bool converted = dir.read(kProgramList.name) != before;
  EXPECT_EQ(converted, report.empty()) << "first field " << firstLength << ": " << report;
  return converted;
}

TEST(HostileInput, AListThatFillsTheStringStorageStillFinishesTheRun) {
  std::size_t converts = 0;
  std::size_t fails = 4096;
  ASSERT_TRUE(convertsListFillingTheStorage(converts));
  ASSERT_FALSE(convertsListFillingTheStorage(fails));
  while (fails - converts > 1) {
    const std::size_t middle = (converts + fails) / 2;
    (convertsListFillingTheStorage(middle) ? converts : fails) = middle;
  }
  for (std::size_t length = converts - 20; length <= converts + 2; ++length) {
    convertsListFillingTheStorage(length);
  }
}

// A Ctrl-Z ends the file wherever it stands: the run goes exactly as on the bytes before it,
// and the bytes after it are never read, nor lost when the file is unchanged.
void expectCtrlZEndsTheFile(const DataFile& file, const std::string& contents, std::size_t at) {
  SCOPED_TRACE(testing::Message() << file.name << " Ctrl-Z at " << at);
  const std::string prefix = contents.substr(0, at);
  const std::string withCtrlZ = prefix + "\x1A" + contents.substr(at);
  TempDir cut;
  cut.write(file.name, prefix);
  TempDir marked;
  marked.write(file.name, withCtrlZ);
  const test::RunResult cutRun = convert(cut, file);
  const test::RunResult markedRun = convert(marked, file);
  const std::string cutReport = expectEndedSafely(cut, file, prefix, cutRun);
  EXPECT_EQ(expectEndedSafely(marked, file, withCtrlZ, markedRun), cutReport);
  EXPECT_EQ(test::maskedLocation(markedRun.standardOutput),
            test::maskedLocation(cutRun.standardOutput));
  if (cutReport.empty() && cut.read(file.name) != prefix) {
    EXPECT_EQ(hex(marked.read(file.name)), hex(cut.read(file.name)));
  }
}

TEST(HostileInput, ACtrlZAnywhereInTheSettingsFileEndsItThere) {
  const std::string settings = test::readFile(QZX_SOURCE_DIR "/examples/version-1.0/QZX.DAT");
  for (std::size_t at = 0; at <= settings.size(); ++at) {
    expectCtrlZEndsTheFile(kSettingsFile, settings, at);
  }
}

TEST(HostileInput, ACtrlZAnywhereInTheProgramListEndsItThere) {
  const std::string list = test::readFile(QZX_SOURCE_DIR "/examples/version-1.0/PROGRAMS.DAT");
  for (std::size_t at = 0; at <= list.size(); ++at) {
    const char before = at > 0 ? list[at - 1] : ',';
    if (at % 16 == 0 || std::string_view(",\r\n").find(before) != std::string_view::npos) {
      expectCtrlZEndsTheFile(kProgramList, list, at);
    }
  }
}

}  // namespace
}  // namespace qzx
