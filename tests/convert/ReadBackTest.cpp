// The check that new contents read back as the records they were written from, over files
// laid out in memory: the records are those a reading of a version 1.0 file gave, and each
// case is the bytes that came back.
#include <gtest/gtest.h>

#include <string>

#include "convert/MemoryFields.h"
#include "convert/ProgramListLayout.h"
#include "convert/SettingsLayout.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::MemoryFields;

// Passes over the same bytes, each from their start.
auto passesOver(const std::string& bytes) {
  return [bytes](auto rule) {
    MemoryFields fields(bytes);
    return rule(fields);
  };
}

struct Case {
  const char* name;
  std::string back;
  bool same;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kSettings10 =
    "3,1,0.50,1,12.75,1e2,\"C:\\MENU, main\",say \"hi\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n"
    "0,0,1,1,0,-1\r\n80,25,1,0,4,12,7,-5\r\n";
const std::string kRecords1To5 =
    "3,1,.5,1,12.75,100,\"C:\\MENU, main\",say \"hi\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n"
    "0,0,1,1,0,-1\r\n80,25,1,0,4,12,7,-5\r\n";
const std::string kSettings11 = kRecords1To5 + "11,1,7,1,0\r\n";

class SettingsReadBack : public testing::TestWithParam<Case> {};

TEST_P(SettingsReadBack, TellsTheSameRecordsFromAnyOther) {
  Settings settings;
  MemoryFields version10(kSettings10);
  ASSERT_FALSE(readSettings(version10, settings));
  settings.record6 = kRecord6StartingValues;
  EXPECT_EQ(readsBackAsSettings(passesOver(GetParam().back), settings), GetParam().same)
      << hex(GetParam().back);
  test::forgetFailure();
}

std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  return bytes.replace(bytes.find(from), from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadBack,
    testing::Values(
        Case{"as written", kSettings11, true},
        Case{"another text of the same numbers", replaced(kSettings11, ",.5,1,", ",0.500,1.0,"),
             true},
        // Under the numeric rules an LF is no line end: -5 and 11 become one field.
        Case{"an LF line end between numbers", replaced(kSettings11, "-5\r\n11", "-5\n11"), false},
        Case{"an Integer differs", replaced(kSettings11, "7,1,15", "7,2,15"), false},
        Case{"a Single differs", replaced(kSettings11, "12.75", "12.7"), false},
        Case{"a String differs", replaced(kSettings11, "say \"hi\"", "\"say \""), false},
        Case{"the quoted write of a String with a quote",
             replaced(kSettings11, "say \"hi\"", "\"say \"hi\"\""), false},
        Case{"the sixth record differs", kRecords1To5 + "11,1,7,1,1\r\n", false},
        Case{"no sixth record", kRecords1To5, false},
        Case{"more after the sixth record", kSettings11 + "x\r\n", false},
        Case{"fields shifted", replaced(kSettings11, "7,1,15,0,14,4", "7,1,15,0,14,4,0"), false}));

class EntriesReadBack : public testing::TestWithParam<Case> {};

const std::string kList10 = "a,\"b, c\",d,\"\"\r\nPaint 12\" screen,C:\\P.EXE,C:\\,/X\r\n";
const std::string kList11 =
    "\"a\",\"b, c\",\"d\",\"\",\"\"\r\nPaint 12\" screen,\"C:\\P.EXE\",\"C:\\\",\"/X\",\"\"\r\n";

TEST_P(EntriesReadBack, TellsTheSameEntriesFromAnyOther) {
  EntryTable table;
  MemoryFields version10(kList10);
  readEntries(version10, table);
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(readsBackAsEntries(passesOver(GetParam().back), table), GetParam().same)
      << hex(GetParam().back);
  test::forgetFailure();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntriesReadBack,
    testing::Values(Case{"as written", kList11, true},
                    Case{"LF line ends", replaced(kList11, "\"\"\r\nPaint", "\"\"\nPaint"), true},
                    Case{"a field differs", replaced(kList11, "\"d\"", "\"e\""), false},
                    Case{"a fifth field that is not empty",
                         replaced(kList11, "\"/X\",\"\"", "\"/X\",\"y\""), false},
                    Case{"no fifth field", replaced(kList11, "\"/X\",\"\"", "\"/X\""), false},
                    Case{"an entry more", kList11 + "\"e\",\"f\",\"g\",\"h\",\"\"\r\n", false},
                    Case{"an entry less", kList11.substr(0, kList11.find("Paint")), false},
                    Case{"the quoted write of a String with a quote",
                         replaced(kList11, "Paint 12\" screen", "\"Paint 12\" screen\""), false},
                    Case{"empty", "", false}));

TEST(EntriesReadBack, AnEmptyListReadsBackOnlyAsNoBytes) {
  EntryTable table;
  EXPECT_TRUE(readsBackAsEntries(passesOver(""), table));
  EXPECT_FALSE(readsBackAsEntries(passesOver("\r\n"), table));
  test::forgetFailure();
}

}  // namespace
}  // namespace qzx
