// Which file a data file's name finds in a directory whose names have letter case: the
// exact name, else the one entry equal to it in any letter case, else error 53 where
// several are; and that the file found is read and written back under its own name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recordtext/FileAccessFixture.h"
#include "recordtext/FileName.h"
#include "recordtext/RecordText.h"
#include "support/FaultPlan.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

using test::raisedBy;

struct CaseRow {
  const char* name;
  std::vector<std::string> entries;  // regular files in the directory
  std::string found;                 // the name the data file is found under, or "<53>"
};

void PrintTo(const CaseRow& row, std::ostream* os) { *os << row.name; }

class FileNameCase : public test::FileAccessFixture, public testing::WithParamInterface<CaseRow> {};

TEST_P(FileNameCase, FindsTheOneFileTheNameMeans) {
  const CaseRow& row = GetParam();
  for (const std::string& entry : row.entries) dir.write(entry, entry);
  std::string found;
  const FailureCode code = raisedBy([&] { found = fileInAnyCase((dir / "QZX.DAT").string()); });
  if (code != 0) found = "<" + std::to_string(code) + ">";
  EXPECT_EQ(found, row.found.starts_with("<") ? row.found : (dir / row.found).string());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileNameCase,
    testing::Values(
        CaseRow{"the exact name", {"QZX.DAT", "PROGRAMS.DAT"}, "QZX.DAT"},
        CaseRow{"lower case", {"qzx.dat", "PROGRAMS.DAT"}, "qzx.dat"},
        CaseRow{"mixed case", {"Qzx.Dat"}, "Qzx.Dat"},
        CaseRow{
            "the exact name beside case-variants", {"qzx.dat", "QZX.DAT", "Qzx.dat"}, "QZX.DAT"},
        CaseRow{"several case-variants, none exact", {"qzx.dat", "Qzx.Dat"}, "<53>"},
        CaseRow{"none at all", {"PROGRAMS.DAT"}, "QZX.DAT"},
        CaseRow{"only letters have case", {"QZX_DAT", "qzx.dat.bak", "qzx.da"}, "QZX.DAT"}));

TEST_F(FileNameCase, BytesBeyondAsciiHaveNoLetterCase) {
  dir.write("\xC3\x89T\xC3\x89.DAT", "");  // ÉTÉ.DAT in UTF-8
  const std::string path = (dir / "\xC3\xA9t\xC3\xA9.dat").string();
  EXPECT_EQ(fileInAnyCase(path), path) << "é is not É";
  EXPECT_EQ(fileInAnyCase((dir / "\xC3\x89t\xC3\x89.dat").string()),
            (dir / "\xC3\x89T\xC3\x89.DAT").string());
}

// A link is an entry like any other: its name is matched, and it leads to its file. A
// dangling link under the exact name is the exact entry, and no case-variant is taken.
TEST_F(FileNameCase, ALinkIsMatchedByItsOwnName) {
  dir.write("target", "");
  std::filesystem::create_symlink("target", dir / "qzx.dat");
  EXPECT_EQ(fileInAnyCase((dir / "QZX.DAT").string()), (dir / "qzx.dat").string());
  std::filesystem::create_symlink("missing", dir / "QZX.DAT");
  EXPECT_EQ(fileInAnyCase((dir / "QZX.DAT").string()), (dir / "QZX.DAT").string());
}

TEST_F(FileNameCase, ADirectoryThatCannotBeListedKeepsTheName) {
  dir.write("qzx.dat", "");
  test::planFault({test::FileCall::ListDirectory, 1, EACCES});
  EXPECT_EQ(fileInAnyCase((dir / "QZX.DAT").string()), (dir / "QZX.DAT").string());
}

// The file found is the one read and the one replaced: nothing appears under the exact
// name. A case-variant that appears during the run changes nothing: the run keeps the entry
// its first open found. In a run that starts with several, nothing is opened.
TEST_F(FileNameCase, TheFileFoundIsReadAndWrittenBackUnderItsOwnName) {
  dir.write("Qzx.Dat", "old\r\n");
  open("QZX.DAT", OpenMode::Input);
  EXPECT_EQ(readToEnd(), "old\r\n");
  closeFile(1);
  dir.write("QZX.DAT", "made meanwhile\r\n");
  open("QZX.DAT", OpenMode::Output);
  put("new\r\n");
  closeFile(1);
  EXPECT_EQ(dir.read("Qzx.Dat"), "new\r\n");
  EXPECT_EQ(dir.read("QZX.DAT"), "made meanwhile\r\n");
  EXPECT_EQ(dir.listing(), "QZX.DAT\nQzx.Dat\n");
}

TEST_F(FileNameCase, SeveralCaseVariantsOpenNothing) {
  dir.write("Qzx.Dat", "one\r\n");
  dir.write("qzx.dat", "other\r\n");
  for (const OpenMode mode : {OpenMode::Input, OpenMode::Output}) {
    EXPECT_EQ(raisedBy([&] { open("QZX.DAT", mode); }), error::FileNotFound);
    test::forgetFailure();
    EXPECT_FALSE(isOpen(1)) << "the file number is free";
  }
  EXPECT_EQ(dir.read("Qzx.Dat"), "one\r\n");
  EXPECT_EQ(dir.read("qzx.dat"), "other\r\n");
  EXPECT_EQ(dir.listing(), "Qzx.Dat\nqzx.dat\n");
}

}  // namespace
}  // namespace qzx
