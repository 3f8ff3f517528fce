// Whole runs of the built program on data files in a temporary directory, with standard
// input a pipe holding the answer key and standard output captured: the exact bytes of the
// screen text and of every report, and every data file byte for byte afterwards.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/RedirectedRunTexts.h"
#include "e2e/RunOutcome.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

// Runs the built converter as a separate process on files written to a temporary directory, then
// compares its output and the files it leaves. Tests write their input first, start the program
// through convert, and read the directory back afterwards. The constants ending in 10 and 11 are
// pairs, the input and the exact bytes its conversion must give, so a change to one needs the
// matching change in the other. The parameterized suites draw their cases from the tables that
// follow them.
const std::string kSettings10 =
    "3,1,0.50,1.0,12.75,1e2,\"C:\\QUORVEL\\MENU, main\",\"Quorvel Menu, Office PC\"\r\n"
    "7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n80,25,1,0,3.7,+12,007,-5\r\n";
// The same values as kSettings10 in the form the program writes: 0.50 becomes .5, 1e2 becomes 100,
// 3.7 rounds to 4, +12 becomes 12 and 007 becomes 7. The sixth record is the one that conversion
// adds.
const std::string kSettings11 =
    "3,1,.5,1,12.75,100,\"C:\\QUORVEL\\MENU, main\",\"Quorvel Menu, Office PC\"\r\n"
    "7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n80,25,1,0,4,12,7,-5\r\n11,1,7,1,0\r\n";
const std::string kList10 = "\"Editor\",\"C:\\E.EXE\",\"C:\\\",\"\"\r\n Paint , C:\\P.EXE ,C:\\,/X\r\n";
// Blanks around unquoted fields are dropped, so " Paint " becomes "Paint" in quotes, and a fifth,
// empty field is added to both entries.
const std::string kList11 =
    "\"Editor\",\"C:\\E.EXE\",\"C:\\\",\"\",\"\"\r\n\"Paint\",\"C:\\P.EXE\",\"C:\\\",\"/X\",\"\"\r\n";

using test::failure;
using test::maskedLocation;
using test::success;

// Gives an empty string when the output holds no address. Two outputs without one would therefore
// compare equal, so a test for equality also needs to know that an address was found.
std::string locationIn(const std::string& output) {
  std::smatch match;
  static const std::regex location("address ([0-9A-F]{4}:[0-9A-F]{4})");
  return std::regex_search(output, match, location) ? match[1].str() : "";
}

// The "x" answers the opening key prompt, where q or Q would abort. Without arguments the program
// handles both files; /M limits it to the settings and /P to the program list.
test::RunResult convert(const TempDir& dir, std::vector<std::string> arguments = {}) {
  return test::runRedirected(
      {.arguments = std::move(arguments), .standardInput = "x", .directory = dir.path()});
}

// Comparing hex text makes line ends and control bytes visible in a failure. As a macro it reports
// the line of the test that uses it and still accepts a message after <<.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(hex(actual), hex(expected))

TEST(Conversion, TheBundledExamplesBecomeTheirVersion11Files) {
  TempDir dir;
  // QZX_SOURCE_DIR has to be a string literal, because it is joined to the path by adjacency.
  const std::string examples = QZX_SOURCE_DIR "/examples/";
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
    dir.write(name, test::readFile(examples + "version-1.0/" + name));
  }
  const auto result = convert(dir);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_BYTES(result.standardOutput, success());
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
    EXPECT_BYTES(dir.read(name), test::readFile(examples + "version-1.1/" + name)) << name;
  }
  EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n") << "no file left behind";
}

TEST(Conversion, ASecondRunLeavesVersion11FilesAsTheyAre) {
  TempDir dir;
  dir.write("QZX.DAT", kSettings10);
  dir.write("PROGRAMS.DAT", kList10);
  ASSERT_EQ(convert(dir).exitCode, 0);
  // This run starts from what the first one wrote, six settings records and five-field entries,
  // and has to recognise both as version 1.1 instead of converting them again.
  const auto again = convert(dir);
  EXPECT_BYTES(again.standardOutput, success());
  EXPECT_BYTES(dir.read("QZX.DAT"), kSettings11);
  EXPECT_BYTES(dir.read("PROGRAMS.DAT"), kList11);
}

TEST(Conversion, AUsersSixthRecordIsKeptWhenTheFileIsAlreadyVersion11) {
  TempDir dir;
  // The sixth record differs from the 11,1,7,1,0 that conversion adds, so replacing it with the
  // default would show up in the comparison.
  const std::string userSettings =
      "3,1,.5,1,12.75,100,\"a\",\"b\"\r\n1,2,3,4,5,6\r\n1,2,3,4,5,6\r\n1,2,3,4,5,6\r\n"
      "1,2,3,4,5,6,7,8\r\n12,0,3,2,1\r\n";
  dir.write("QZX.DAT", userSettings);
  ASSERT_EQ(convert(dir, {"/M"}).exitCode, 0);
  EXPECT_BYTES(dir.read("QZX.DAT"), userSettings);
}

// One switch is given in lower case and one in upper case, so both forms are covered. The listings
// show that the file left out is not created either.
TEST(Conversion, SwitchesSelectOneFileAndTheOtherNeedNotExist) {
  TempDir settingsOnly;
  settingsOnly.write("QZX.DAT", kSettings10);
  EXPECT_BYTES(convert(settingsOnly, {"/m"}).standardOutput, success());
  EXPECT_BYTES(settingsOnly.read("QZX.DAT"), kSettings11);
  EXPECT_EQ(settingsOnly.listing(), "QZX.DAT\n");

  TempDir listOnly;
  listOnly.write("PROGRAMS.DAT", kList10);
  EXPECT_BYTES(convert(listOnly, {"/P"}).standardOutput, success());
  EXPECT_BYTES(listOnly.read("PROGRAMS.DAT"), kList11);
  EXPECT_EQ(listOnly.listing(), "PROGRAMS.DAT\n");
}

// Text fields of every kind through two runs on both files: the first writes each field in a
// form that reads back as the text it held (in quotes, or as it stands where it holds a double
// quote), the second finds both files in version 1.1 and changes nothing.
struct TextFieldCase {
  const char* name;
  std::string field;    // as a version 1.0 file holds it
  std::string written;  // as the run writes its text
};

void PrintTo(const TextFieldCase& c, std::ostream* os) { *os << c.name; }

class TextFields : public testing::TestWithParam<TextFieldCase> {};

TEST_P(TextFields, ReadBackAndASecondRunChangesNothing) {
  const TextFieldCase& c = GetParam();
  const std::string numbers =
      "7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n80,25,1,0,4,12,7,-5\r\n";
  TempDir dir;
  dir.write("QZX.DAT", "3,1,.5,1,12.75,100," + c.field + "," + c.field + "\r\n" + numbers);
  dir.write("PROGRAMS.DAT", c.field + ",b," + c.field + ",d\r\n\"e\"," + c.field + ",g,h\r\n");
  const std::string settings11 =
      "3,1,.5,1,12.75,100," + c.written + "," + c.written + "\r\n" + numbers + "11,1,7,1,0\r\n";
  const std::string list11 = c.written + ",\"b\"," + c.written + ",\"d\",\"\"\r\n\"e\"," +
                             c.written + ",\"g\",\"h\",\"\"\r\n";
  for (const char* run : {"first run", "second run"}) {
    EXPECT_TRUE(test::endedWith(convert(dir), dir, nullptr, settings11, list11)) << run;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFields,
    testing::Values(TextFieldCase{"a double quote inside", "ab\"cd", "ab\"cd"},
                    TextFieldCase{"an inch mark", "Paint 12\" screen", "Paint 12\" screen"},
                    TextFieldCase{"quotes around a word inside", "say \"hi\" now",
                                  "say \"hi\" now"},
                    TextFieldCase{"a double quote last", "12\"", "12\""},
                    TextFieldCase{"a double quote and a tab last", "a\"\t", "a\"\t"},
                    TextFieldCase{"a double quote, blanks around", "  a \" b  ", "a \" b"},
                    TextFieldCase{"a long text with a double quote",
                                  std::string(300, 'x') + "\"" + std::string(300, 'y'),
                                  std::string(300, 'x') + "\"" + std::string(300, 'y')},
                    TextFieldCase{"commas in quotes", "\"a, b,c\"", "\"a, b,c\""},
                    TextFieldCase{"blanks around", "  padded  ", "\"padded\""},
                    TextFieldCase{"blanks in quotes", "\"  kept  \"", "\"  kept  \""},
                    TextFieldCase{"a line end in quotes", "\"two\r\nlines\"", "\"two\r\nlines\""},
                    TextFieldCase{"an LF and a CR in quotes", "\"a\nb\rc\"", "\"a\nb\rc\""},
                    TextFieldCase{"a tab before quoted text", "\t\"x\"y", "\"x\""},
                    TextFieldCase{"empty", "\"\"", "\"\""}));

struct FailureCase {
  const char* name;
  std::string settings;  // empty: no settings file
  std::string list;      // empty: no program list
  const char* message;
  // The settings are converted before the list is opened, so a failure in the list leaves them
  // already in version 1.1. A case that sets this must use kSettings10 as its settings, because
  // kSettings11 is what the test then expects.
  bool settingsConverted;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of FailureCase.
// It shows the case's name in place of its contents.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ConversionFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConversionFailure, ReportsAndLeavesTheFileAsItWas) {
  const FailureCase& c = GetParam();
  TempDir dir;
  if (!c.settings.empty()) dir.write("QZX.DAT", c.settings);
  if (!c.list.empty()) dir.write("PROGRAMS.DAT", c.list);
  // The list is expected unchanged in every case. With kSettings10 and no list, for example, the
  // run reports "File not found" and yet QZX.DAT must hold kSettings11.
  EXPECT_TRUE(test::endedWith(convert(dir), dir, c.message,
                              c.settings.empty() || !c.settingsConverted ? c.settings : kSettings11,
                              c.list));
}

// Builds version 1.0 entries of four fields, numbered from 1; entries11 builds their converted
// form, and the two must stay in step.
std::string entries(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    out += "\"Program " + std::to_string(i) + "\",\"C:\\P" + std::to_string(i) + ".EXE\",\"C:\\\",\"\"\r\n";
  }
  return out;
}

// Forty entries is the most a list may hold. An empty line counts as the start of another entry:
// its first field is empty and the next one meets the end. That is why forty entries and an empty
// line give "Input past end of file", while a complete 41st entry gives "Subscript out of range".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionFailure,
    testing::Values(
        FailureCase{"settings file missing", "", kList10, "File not found", false},
        FailureCase{"program list missing after the settings", kSettings10, "", "File not found",
                    true},
        FailureCase{"too few settings fields", "1,2,3,4,5,6,\"a\"\r\n", kList10,
                    "Input past end of file", false},
        FailureCase{"an Integer that overflows",
                    "1,2,3,4,5,6,\"a\",\"b\"\r\n32768,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n"
                    "0,0,0,0,0,0,0,0\r\n",
                    kList10, "Overflow", false},
        FailureCase{"a type mark that does not fit",
                    "1,2,3,4,5,6,\"a\",\"b\"\r\n5.0%,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n"
                    "0,0,0,0,0,0,0,0\r\n",
                    kList10, "Type mismatch", false},
        FailureCase{"an entry that runs out of fields", kSettings10, "\"a\",\"b\",\"c\"\r\n",
                    "Input past end of file", true},
        FailureCase{"an empty line after the last entry", kSettings10, kList10 + "\r\n",
                    "Input past end of file", true},
        FailureCase{"forty entries and an empty line", kSettings10, entries(40) + "\r\n",
                    "Input past end of file", true},
        FailureCase{"a 41st entry", kSettings10, entries(41), "Subscript out of range", true}));

TEST(ConversionFailure, TheLocationNamesTheCallAndStaysFromRunToRun) {
  TempDir noSettings;
  noSettings.write("PROGRAMS.DAT", kList10);
  TempDir noList;
  noList.write("QZX.DAT", kSettings10);
  const std::string first = locationIn(convert(noSettings).standardOutput);
  EXPECT_EQ(locationIn(convert(noSettings).standardOutput), first);
  noList.write("QZX.DAT", kSettings10);
  EXPECT_NE(locationIn(convert(noList).standardOutput), first);
  // Without this, the equality above would also pass if neither run had printed an address.
  EXPECT_FALSE(first.empty());
}

// Two overflows in different records are two call sites, and each keeps its address.
TEST(ConversionFailure, DifferentFailingFieldsReportDifferentAddresses) {
  // Puts 32768 in the first field of the chosen record, which must be 2 to 5; with another number
  // nothing overflows. Records 2 to 4 have six fields and record 5 has eight, hence the two
  // endings.
  const auto overflowIn = [](int record) {
    std::string settings = "1,2,3,4,5,6,\"a\",\"b\"\r\n";
    for (int r = 2; r <= 5; ++r) {
      settings += r == record ? "32768" : "0";
      settings += r == 5 ? ",0,0,0,0,0,0,0\r\n" : ",0,0,0,0,0\r\n";
    }
    return settings;
  };
  TempDir record2;
  record2.write("QZX.DAT", overflowIn(2));
  TempDir record4;
  record4.write("QZX.DAT", overflowIn(4));
  const auto first = convert(record2, {"/M"});
  // The address is masked so that the rest of the output can be compared exactly without fixing
  // its value here.
  EXPECT_BYTES(maskedLocation(first.standardOutput), failure("Overflow"));
  const std::string inRecord2 = locationIn(first.standardOutput);
  const std::string inRecord4 = locationIn(convert(record4, {"/M"}).standardOutput);
  EXPECT_NE(inRecord2, inRecord4);
  // The same directory can be used again because a failed conversion leaves the settings as they
  // were, which the last check confirms for record 2.
  EXPECT_EQ(locationIn(convert(record2, {"/M"}).standardOutput), inRecord2);
  EXPECT_EQ(locationIn(convert(record4, {"/M"}).standardOutput), inRecord4);
  EXPECT_BYTES(record2.read("QZX.DAT"), overflowIn(2));
}

// What follows the 34 fields of a settings file: a sixth record of Integer number text and
// then only blank text is version 1.1 and stays as it is; anything else is converted.
struct SettingsTailCase {
  const char* name;
  std::string tail;
  // True means the whole file stays byte for byte; false means the tail is dropped and 11,1,7,1,0
  // stands in its place.
  bool kept;
};

void PrintTo(const SettingsTailCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileTail : public testing::TestWithParam<SettingsTailCase> {};

TEST_P(SettingsFileTail, DecidesWhetherTheFileIsConverted) {
  // These fields are already written the way the program writes them, such as .5 and 100, so
  // conversion leaves this part alone and only the tail can differ.
  const std::string fields34 =
      "3,1,.5,1,12.75,100,\"a\",\"b\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n"
      "80,25,1,0,4,12,7,-5\r\n";
  const SettingsTailCase& c = GetParam();
  TempDir dir;
  dir.write("QZX.DAT", fields34 + c.tail);
  const auto result = convert(dir, {"/M"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_BYTES(result.standardOutput, success());
  EXPECT_BYTES(dir.read("QZX.DAT"), c.kept ? fields34 + c.tail : fields34 + "11,1,7,1,0\r\n");
  EXPECT_EQ(dir.listing(), "QZX.DAT\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTail,
    testing::Values(SettingsTailCase{"nothing", "", false},
                    SettingsTailCase{"a user's sixth record", "12,0,3,2,1\r\n", true},
                    SettingsTailCase{"then an empty line", "12,0,3,2,1\r\n\r\n", true},
                    SettingsTailCase{"then a blank", "12,0,3,2,1\r\n ", true},
                    SettingsTailCase{"then a tab", "12,0,3,2,1\r\n\t", true},
                    SettingsTailCase{"then a Ctrl-Z and more", "12,0,3,2,1\r\n\x1Ax,y", true},
                    SettingsTailCase{"then a long run of blanks on its line",
                                     "12,0,3,2,1" + std::string(600, ' ') + "\r\n", true},
                    SettingsTailCase{"a long run of blanks before a comma",
                                     "12" + std::string(600, ' ') + ",0,3,2,1\r\n", true},
                    SettingsTailCase{"and blanks to the end without a line end",
                                     "12,0,3,2,1" + std::string(600, ' '), true},
                    SettingsTailCase{"negative numbers", "-1,-32768,32767,0,-0\r\n", true},
                    SettingsTailCase{"then NUL bytes", std::string("12,0,3,2,1\r\n\0\0", 14), true},
                    SettingsTailCase{"then 300 tabs without a line end",
                                     "12,0,3,2,1" + std::string(300, '\t'), true},
                    SettingsTailCase{"then 300 LFs without a line end",
                                     "12,0,3,2,1" + std::string(300, '\n'), true},
                    SettingsTailCase{"then 300 tabs and a digit",
                                     "12,0,3,2,1" + std::string(300, '\t') + "9", false},
                    SettingsTailCase{"an empty line only", "\r\n", false},
                    SettingsTailCase{"a sixth record of text", "a,b,c,d,e\r\n", false},
                    SettingsTailCase{"numbers with marks", "12%,0,3,2,1#\r\n", false},
                    SettingsTailCase{"a number with a point", "12,0,3.5,2,1\r\n", false},
                    SettingsTailCase{"six fields", "12,0,3,2,1,9\r\n", false},
                    SettingsTailCase{"four fields", "12,0,3,2\r\n", false},
                    SettingsTailCase{"a comma after the fifth", "12,0,3,2,1,\r\n", false},
                    SettingsTailCase{"a further line", "12,0,3,2,1\r\nx\r\n", false},
                    SettingsTailCase{"beyond the Integer range", "12,0,3,2,32768\r\n", false}));

// Both strings are whole file contents, before and after a run with /P.
struct ListCase {
  const char* name;
  std::string before;
  std::string after;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ProgramListConversion : public testing::TestWithParam<ListCase> {};

TEST_P(ProgramListConversion, GivesTheVersion11Bytes) {
  TempDir dir;
  dir.write("PROGRAMS.DAT", GetParam().before);
  const auto result = convert(dir, {"/P"});
  EXPECT_BYTES(result.standardOutput, success());
  EXPECT_BYTES(dir.read("PROGRAMS.DAT"), GetParam().after);
}

// The same lines with LF alone as their line ends.
std::string lfLines(std::string crLf) {
  for (std::size_t at; (at = crLf.find("\r\n")) != std::string::npos;) crLf.replace(at, 2, "\n");
  return crLf;
}

std::string entries11(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    out += "\"Program " + std::to_string(i) + "\",\"C:\\P" + std::to_string(i) +
           ".EXE\",\"C:\\\",\"\",\"\"\r\n";
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramListConversion,
    testing::Values(
        ListCase{"empty list", "", ""}, ListCase{"only a Ctrl-Z", "\x1A", ""},
        ListCase{"one entry", "a,b,c,d\r\n", "\"a\",\"b\",\"c\",\"d\",\"\"\r\n"},
        ListCase{"last line without CR LF", "a,b,c,d\r\ne,f,g,h",
                 "\"a\",\"b\",\"c\",\"d\",\"\"\r\n\"e\",\"f\",\"g\",\"h\",\"\"\r\n"},
        ListCase{"quoted commas carried over whole", "\"a,b\",\"c\",\"d\",\"e, f\"\r\n",
                 "\"a,b\",\"c\",\"d\",\"e, f\",\"\"\r\n"},
        ListCase{"forty entries", entries(40), entries11(40)},
        ListCase{"already version 1.1", entries11(3), entries11(3)},
        ListCase{"version 1.1 and an empty line", entries11(3) + "\r\n", entries11(3) + "\r\n"},
        ListCase{"version 1.1 with LF line ends", lfLines(entries11(3)), lfLines(entries11(3))},
        ListCase{"version 1.1 with LF line ends but the last",
                 lfLines(entries11(3)).substr(0, lfLines(entries11(3)).size() - 1),
                 lfLines(entries11(3)).substr(0, lfLines(entries11(3)).size() - 1)},
        ListCase{"version 1.1 and NUL bytes", entries11(3) + std::string(9, '\0'),
                 entries11(3) + std::string(9, '\0')},
        ListCase{"an entry with a double quote in a field",
                 "Paint 12\" screen,C:\\PAINT\\PAINT.EXE,C:\\PAINT,\r\n",
                 "Paint 12\" screen,\"C:\\PAINT\\PAINT.EXE\",\"C:\\PAINT\",\"\",\"\"\r\n"}));

}  // namespace
}  // namespace qzx
