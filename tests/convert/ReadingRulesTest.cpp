// The conversions' own decisions, one table of file layouts read through the fields of
// memory: whether a settings file is already in version 1.1 (its sixth record and what may
// follow it), whether a program list is, and how many entries a list has, up to the 41st.
#include <gtest/gtest.h>

#include <string>

#include "convert/MemoryFields.h"
#include "convert/ProgramListLayout.h"
#include "convert/SettingsLayout.h"
#include "failure/RaiseError.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::MemoryFields;

// Picks the rules that readingOf applies to the bytes; the same bytes can mean different things to
// each.
enum class DataFile { Settings, ProgramList };

// What reading gives: "version 1.1" (left as it is), "version 1.0" (a settings file to
// convert), "N entries" (a list to convert) or "error N".
std::string readingOf(DataFile file, const std::string& bytes) {
  // Both kinds of file report bad input by throwing RunEnd, so one handler turns any failure into
  // a text that the table can compare.
  try {
    if (file == DataFile::Settings) {
      MemoryFields fields(bytes);
      Settings settings;
      // Only the verdict is compared; the settings that were read are dropped here.
      return readSettings(fields, settings) ? "version 1.1" : "version 1.0";
    }
    // A MemoryFields only moves forward, so each rule handed to pass gets a new one at the first
    // byte. The list can thus be read more than once without one rule's progress affecting the
    // next.
    const auto pass = [&](auto rule) {
      MemoryFields fromTheStart(bytes);
      return rule(fromTheStart);
    };
    // This must come before the entries are counted: counting takes four fields at a time whatever
    // the line ends say, and would split the five-field lines of a version 1.1 list into wrong
    // entries.
    if (isVersion11List(pass)) return "version 1.1";
    MemoryFields fields(bytes);
    // Being static, the table keeps its contents from one call to the next, so the count below is
    // right only because readEntries sets it for each file.
    static EntryTable table;
    readEntries(fields, table);
    return std::to_string(table.count) + " entries";
  } catch (const RunEnd& end) {
    // Clears the failure before the next case runs; the code is still at hand in the caught
    // object.
    test::forgetFailure();
    return "error " + std::to_string(end.code);
  }
}

// Five records of 8, 6, 6, 6 and 8 fields, 34 in all. The last one ends with CR LF, so whatever is
// appended starts where a sixth record would.
const std::string kSettings10 =
    "3,1,.5,1,12.75,100,\"a\",\"b\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n"
    "80,25,1,0,4,12,7,-5\r\n";

std::string settingsWith(const std::string& after) { return kSettings10 + after; }

// Each field holds its own position: entries(2, 4) gives "1.1" to "1.4" on one line and "2.1" to
// "2.4" on the next. Every line ends with CR LF, the last one too, and a count of 0 gives an empty
// string.
std::string entries(int count, int fields) {
  std::string out;
  for (int entry = 1; entry <= count; ++entry) {
    for (int field = 1; field <= fields; ++field) {
      out += "\"" + std::to_string(entry) + "." + std::to_string(field) + "\"";
      out += field == fields ? "\r\n" : ",";
    }
  }
  return out;
}

// The same lines with LF alone, or CR alone, as their line ends.
std::string lfLines(std::string crLf) {
  for (std::size_t at; (at = crLf.find("\r\n")) != std::string::npos;) crLf.replace(at, 2, "\n");
  return crLf;
}
std::string crLines(std::string crLf) {
  for (std::size_t at; (at = crLf.find("\r\n")) != std::string::npos;) crLf.replace(at, 2, "\r");
  return crLf;
}

// The bytes are a std::string so that a row can hold a NUL, but such a row must pass the length
// itself, as the one with 13 bytes does.
struct Layout {
  const char* name;
  DataFile file;
  std::string bytes;
  std::string reading;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout.
// Without it a failing row would be shown as a dump of the object's bytes instead of its name.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class ReadingRules : public testing::TestWithParam<Layout> {};

TEST_P(ReadingRules, DecideAsTheLayoutRequires) {
  const Layout& layout = GetParam();
  // The bytes are shown in hex because many rows differ only in blanks, line ends or control
  // characters.
  EXPECT_EQ(readingOf(layout.file, layout.bytes), layout.reading) << hex(layout.bytes);
}

constexpr DataFile S = DataFile::Settings;
constexpr DataFile P = DataFile::ProgramList;

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, ReadingRules,
    testing::Values(
        Layout{"version 1.0", S, kSettings10, "version 1.0"},
        Layout{"version 1.0, all on one line", S,
               "3,1,.5,1,12.75,100,\"a\",\"b\",7,1,15,0,14,4,1,2,3,4,5,6,0,0,1,1,0,-1,"
               "80,25,1,0,4,12,7,-5\r\n",
               "version 1.0"},
        Layout{"too few fields", S, "3,1,.5,1,12.75,100,\"a\",\"b\"\r\n7,1\r\n", "error 62"},
        Layout{"the starting sixth record", S, settingsWith("11,1,7,1,0\r\n"), "version 1.1"},
        Layout{"a user's sixth record", S, settingsWith("12,0,3,2,1\r\n"), "version 1.1"},
        Layout{"the Integer range and leading zeros", S, settingsWith("-32768,32767,0,-0,007\r\n"),
               "version 1.1"},
        Layout{"no line end after the sixth record", S, settingsWith("11,1,7,1,0"), "version 1.1"},
        Layout{"then an empty line", S, settingsWith("11,1,7,1,0\r\n\r\n"), "version 1.1"},
        Layout{"then a blank", S, settingsWith("11,1,7,1,0\r\n "), "version 1.1"},
        Layout{"then a tab", S, settingsWith("11,1,7,1,0\r\n\t"), "version 1.1"},
        Layout{"blanks and tabs before the line end", S, settingsWith("11,1,7,1,0 \t \r\n"),
               "version 1.1"},
        Layout{"blank lines of every kind", S, settingsWith("11,1,7,1,0\r\n \t\r\n\r\r\n\n"),
               "version 1.1"},
        Layout{"an LF alone after the last field", S, settingsWith("11,1,7,1,0\n"), "version 1.1"},
        Layout{"then a Ctrl-Z and anything", S,
               settingsWith("11,1,7,1,0\r\n\x1A"
                            "abc"),
               "version 1.1"},
        Layout{"tabs around the fields", S, settingsWith("\t11\t,1,7,1,\t0\t\r\n"), "version 1.1"},
        Layout{"fields over two lines", S, settingsWith("11,1\r\n7,1,0\r\n"), "version 1.1"},
        Layout{"fields apart by blanks", S, settingsWith("11 1 7 1 0\r\n"), "version 1.1"},
        Layout{"a line padded with blanks", S,
               settingsWith("11" + std::string(300, ' ') + ",1,7,1,0" + std::string(300, ' ')),
               "version 1.1"},
        Layout{"version 1.0 and an empty line", S, settingsWith("\r\n"), "version 1.0"},
        Layout{"version 1.0 and blanks", S, settingsWith("   "), "version 1.0"},
        Layout{"a sixth record of text", S, settingsWith("a,b,c,d,e\r\n"), "version 1.0"},
        Layout{"a percent mark", S, settingsWith("11%,1,7,1,0\r\n"), "version 1.0"},
        Layout{"a mark on the last field", S, settingsWith("11,1,7,1,0!\r\n"), "version 1.0"},
        Layout{"a point", S, settingsWith("11,1.5,7,1,0\r\n"), "version 1.0"},
        Layout{"an exponent", S, settingsWith("11,1,7E0,1,0\r\n"), "version 1.0"},
        Layout{"a radix number", S, settingsWith("&HB,1,7,1,0\r\n"), "version 1.0"},
        Layout{"a plus sign", S, settingsWith("+11,1,7,1,0\r\n"), "version 1.0"},
        Layout{"a number in quotes", S, settingsWith("\"11\",1,7,1,0\r\n"), "version 1.0"},
        Layout{"beyond the Integer range", S, settingsWith("11,1,7,1,32768\r\n"), "version 1.0"},
        Layout{"below the Integer range", S, settingsWith("-32769,1,7,1,0\r\n"), "version 1.0"},
        Layout{"an empty field", S, settingsWith("11,,7,1,0\r\n"), "version 1.0"},
        Layout{"four fields", S, settingsWith("11,1,7,1\r\n"), "version 1.0"},
        Layout{"six fields", S, settingsWith("11,1,7,1,0,0\r\n"), "version 1.0"},
        Layout{"a comma after the fifth field", S, settingsWith("11,1,7,1,0,\r\n"), "version 1.0"},
        Layout{"a comma after blanks", S, settingsWith("11,1,7,1,0  ,\r\n"), "version 1.0"},
        Layout{"more text on the line", S, settingsWith("11,1,7,1,0 x\r\n"), "version 1.0"},
        Layout{"another line after it", S, settingsWith("11,1,7,1,0\r\nx\r\n"), "version 1.0"},
        Layout{"NUL bytes after it, which reading drops", S,
               settingsWith(std::string("11,1,7,1,0\r\n\0\0", 14)), "version 1.1"},
        Layout{"NUL bytes right after the last field", S,
               settingsWith("11,1,7,1,0" + std::string(600, '\0')), "version 1.1"},
        Layout{"a long run of tabs right after the last field", S,
               settingsWith("11,1,7,1,0" + std::string(600, '\t')), "version 1.1"},
        Layout{"a long run of LFs right after the last field", S,
               settingsWith("11,1,7,1,0" + std::string(600, '\n')), "version 1.1"},
        Layout{"tabs, LFs, NULs and blanks mixed after the last field", S,
               settingsWith("11,1,7,1,0" + std::string("\t\n\0 ", 4) + std::string(300, '\t') +
                            "\r\n" + std::string(300, '\n')),
               "version 1.1"},
        Layout{"a long run of tabs and then a digit", S,
               settingsWith("11,1,7,1,0" + std::string(600, '\t') + "5"), "version 1.0"},
        Layout{"a long run of tabs inside the record", S,
               settingsWith("11" + std::string(600, '\t') + ",1,7,1,0\r\n"), "version 1.0"},
        Layout{"a field longer than 255 bytes", S, settingsWith(std::string(300, '1')),
               "version 1.0"}));

INSTANTIATE_TEST_SUITE_P(
    ProgramList, ReadingRules,
    testing::Values(
        Layout{"empty", P, "", "0 entries"}, Layout{"only a Ctrl-Z", P, "\x1A", "0 entries"},
        Layout{"three entries", P, entries(3, 4), "3 entries"},
        Layout{"forty entries", P, entries(40, 4), "40 entries"},
        Layout{"three entries and an empty line", P, entries(3, 4) + "\r\n", "error 62"},
        Layout{"forty entries and an empty line", P, entries(40, 4) + "\r\n", "error 62"},
        Layout{"forty entries and blanks", P, entries(40, 4) + "  ", "error 62"},
        Layout{"forty entries and three fields", P, entries(40, 4) + "a,b,c\r\n", "error 62"},
        Layout{"forty-one entries", P, entries(41, 4), "error 9"},
        Layout{"forty-one entries and an empty line", P, entries(41, 4) + "\r\n", "error 9"},
        Layout{"version 1.1", P, entries(3, 5), "version 1.1"},
        Layout{"version 1.1, forty entries", P, entries(40, 5), "version 1.1"},
        Layout{"version 1.1 and an empty line", P, entries(3, 5) + "\r\n", "version 1.1"},
        Layout{"version 1.1, forty entries and blank lines", P, entries(40, 5) + "\r\n \t\r\n\n",
               "version 1.1"},
        Layout{"version 1.1, an empty line, another line", P,
               entries(3, 5) + "\r\n" + entries(1, 5), "error 62"},
        Layout{"version 1.1 and a line of text", P, entries(3, 5) + "x\r\n", "4 entries"},
        Layout{"forty-one lines of five fields", P, entries(41, 5), "error 9"},
        Layout{"five fields on one line only", P, entries(1, 5) + "a,b,c\r\n", "2 entries"},
        Layout{"a 1.1 line without its line end", P, "a,b,c,d,e", "version 1.1"},
        Layout{"version 1.1 and blanks", P, entries(3, 5) + "   ", "version 1.1"},
        Layout{"version 1.1 and NUL bytes", P, entries(3, 5) + std::string(600, '\0') + "\r\n",
               "version 1.1"},
        Layout{"version 1.1 with LF line ends", P, lfLines(entries(3, 5)), "version 1.1"},
        Layout{"version 1.1 with LF line ends but the last", P,
               lfLines(entries(3, 5)).substr(0, lfLines(entries(3, 5)).size() - 1), "version 1.1"},
        Layout{"version 1.1 with CR line ends", P, crLines(entries(3, 5)), "version 1.1"},
        // The LF left after the last line is read as the start of another entry.
        Layout{"version 1.0 with LF line ends", P, lfLines(entries(3, 4)), "error 62"},
        Layout{"version 1.0 with LF line ends but the last", P,
               lfLines(entries(5, 4)).substr(0, lfLines(entries(5, 4)).size() - 1), "5 entries"},
        Layout{"a comma after the fifth field", P, "a,b,c,d,e,\r\n", "error 62"},
        Layout{"a line end after the fourth field", P, "a,b,c,d\r\ne,f,g,h,i\r\n", "error 62"},
        Layout{"five fields and a byte right after the quote", P, "a,b,c,d,\"e\"x\r\n", "error 62"},
        Layout{"a field cut short by the end of the file", P, "a,b,c,d,", "1 entries"}));

}  // namespace
}  // namespace qzx
