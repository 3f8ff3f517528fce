// Data file names in any letter case on the built program: a file that arrived as qzx.dat
// or Programs.Dat is converted and stays under its own name; an exact name wins over its
// case-variants; several case-variants and none exact are "File not found" with nothing
// changed. Every file of the directory is compared byte for byte afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/Unavailable.h"

namespace qzx {
namespace {

using test::hex;
using Files = std::map<std::string, std::string>;

const std::string kSettings10 =
    "3,1,0.50,1.0,12.75,1e2,\"a\",\"b\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n"
    "80,25,1,0,3.7,+12,007,-5\r\n";
const std::string kSettings11 =
    "3,1,.5,1,12.75,100,\"a\",\"b\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n"
    "80,25,1,0,4,12,7,-5\r\n11,1,7,1,0\r\n";
const std::string kList10 = "\"Editor\",\"C:\\E.EXE\",\"C:\\\",\"\"\r\n";
const std::string kList11 = "\"Editor\",\"C:\\E.EXE\",\"C:\\\",\"\",\"\"\r\n";
const std::string kOther = "not a data file\r\n";

struct CaseCase {
  const char* name;
  Files before;
  std::string output;
  Files after;
};

void PrintTo(const CaseCase& c, std::ostream* os) { *os << c.name; }

class LetterCase : public testing::TestWithParam<CaseCase> {};

TEST_P(LetterCase, TheOneFileANameMeansIsConvertedUnderItsOwnName) {
  const CaseCase& c = GetParam();
  test::TempDir dir;
  for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
  const auto result =
      test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)), hex(c.output));
  std::string listing;
  for (const auto& [name, bytes] : c.after) {
    listing += name + "\n";
    EXPECT_EQ(hex(dir.read(name)), hex(bytes)) << name;
  }
  EXPECT_EQ(dir.listing(), listing) << "no file added, removed or renamed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LetterCase,
    testing::Values(
        CaseCase{"lower case",
                 {{"qzx.dat", kSettings10}, {"programs.dat", kList10}},
                 test::success(),
                 {{"programs.dat", kList11}, {"qzx.dat", kSettings11}}},
        CaseCase{"mixed case",
                 {{"Qzx.Dat", kSettings10}, {"Programs.Dat", kList10}},
                 test::success(),
                 {{"Programs.Dat", kList11}, {"Qzx.Dat", kSettings11}}},
        CaseCase{"the exact name beside a case-variant",
                 {{"QZX.DAT", kSettings10},
                  {"qzx.dat", kOther},
                  {"PROGRAMS.DAT", kList10},
                  {"Programs.dat", kOther}},
                 test::success(),
                 {{"PROGRAMS.DAT", kList11},
                  {"Programs.dat", kOther},
                  {"QZX.DAT", kSettings11},
                  {"qzx.dat", kOther}}},
        CaseCase{"several settings files, none exact",
                 {{"qzx.dat", kSettings10}, {"Qzx.Dat", kSettings10}, {"PROGRAMS.DAT", kList10}},
                 test::failure("File not found"),
                 {{"PROGRAMS.DAT", kList10}, {"Qzx.Dat", kSettings10}, {"qzx.dat", kSettings10}}},
        CaseCase{"several program lists, none exact",
                 {{"qzx.dat", kSettings10}, {"programs.dat", kList10}, {"PROGRAMS.dat", kList10}},
                 test::failure("File not found"),
                 {{"PROGRAMS.dat", kList10}, {"programs.dat", kList10}, {"qzx.dat", kSettings11}}},
        CaseCase{"none at all",
                 {{"QZX.BAK", kSettings10}, {"PROGRAMS.DAT", kList10}},
                 test::failure("File not found"),
                 {{"PROGRAMS.DAT", kList10}, {"QZX.BAK", kSettings10}}}));

// A link is matched by its own name, like any entry, and leads to its file as a link under
// the exact name does: the link stays, and the file behind it gets the new contents.
TEST(LetterCase_Link, ALinkUnderACaseVariantLeadsToItsFile) {
  test::TempDir dir;
  dir.write("settings.txt", kSettings10);
  std::filesystem::create_symlink("settings.txt", dir / "Qzx.dat");
  const auto result =
      test::runRedirected({.arguments = {"/M"}, .standardInput = "x", .directory = dir.path()});
  EXPECT_EQ(hex(result.standardOutput), hex(test::success()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Qzx.dat"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "Qzx.dat"), "settings.txt");
  EXPECT_EQ(hex(dir.read("settings.txt")), hex(kSettings11));
  EXPECT_EQ(dir.listing(), "Qzx.dat\nsettings.txt\n");
}

// An ordinary user finds the case-variant as root does, in a directory of theirs. In a
// directory they may search and write but not list, only the exact names can be found:
// "File not found", and nothing is changed.
TEST(LetterCase_User, AnOrdinaryUserFindsTheCaseVariantWhereTheDirectoryCanBeListed) {
  QZX_SKIP_IF_UNAVAILABLE(test::withoutRoot("running as another user needs root"));
  constexpr uid_t kUser = 65534;
  const std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--"};
  for (const mode_t directoryMode : {mode_t{0700}, mode_t{0300}}) {
    SCOPED_TRACE(directoryMode == 0700 ? "listable" : "not listable");
    test::TempDir dir;
    dir.write("qzx.dat", kSettings10);
    ASSERT_EQ(::chown((dir / "qzx.dat").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), directoryMode), 0);
    const auto result = test::runRedirected(
        {.arguments = {"/M"}, .standardInput = "x", .directory = dir.path(), .runUnder = asUser});
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    const bool listable = directoryMode == 0700;
    EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)),
              hex(listable ? test::success() : test::failure("File not found")))
        << result.standardError;
    EXPECT_EQ(hex(dir.read("qzx.dat")), hex(listable ? kSettings11 : kSettings10));
    EXPECT_EQ(dir.listing(), "qzx.dat\n");
  }
}

}  // namespace
}  // namespace qzx
