// The address that a failure's report shows is the call that failed: each field of each
// record read is a call site of its own, and the same site gives the same address again.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "convert/MemoryFields.h"
#include "convert/ProgramListLayout.h"
#include "convert/SettingsLayout.h"
#include "failure/RaiseError.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

using test::MemoryFields;

// Feeds short or out-of-range input from memory to the settings and list readers and compares
// where they fail. The two helpers turn the thrown RunEnd into a plain Failed value and call
// test::forgetFailure before the next read is tried. The tests check the code first and then
// compare sites as text, because a read that succeeds gives a default Failed whose site means
// nothing.
struct Failed {
  FailureCode code = 0;
  CallSite site;
};

Failed settingsFailure(const std::string& bytes) {
  MemoryFields fields(bytes);
  Settings settings;
  try {
    readSettings(fields, settings);
  } catch (const RunEnd& end) {
    test::forgetFailure();
    return {end.code, end.site};
  }
  return {};
}

Failed listFailure(const std::string& bytes) {
  MemoryFields fields(bytes);
  // One table serves all calls and is not cleared here; the tests look only at the code and the
  // site.
  static EntryTable table;
  try {
    readEntries(fields, table);
  } catch (const RunEnd& end) {
    test::forgetFailure();
    return {end.code, end.site};
  }
  return {};
}

// The 34 fields of a settings file with one of them replaced.
std::string settingsWithField(int record, int field, const std::string& text) {
  const int counts[] = {8, 6, 6, 6, 8};
  std::string out;
  for (int r = 1; r <= 5; ++r) {
    for (int f = 1; f <= counts[r - 1]; ++f) {
      // Fields 7 and 8 of record 1 are text, the rest numbers. A replacement goes in as given,
      // without added quotes.
      const std::string plain = r == 1 && f >= 7 ? "\"s\"" : "0";
      out += r == record && f == field ? text : plain;
      out += f == counts[r - 1] ? "\r\n" : ",";
    }
  }
  return out;
}

std::string hexOf(CallSite site) {
  // Four digits, a colon, four digits and the terminating null fill the ten bytes exactly.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", site.segment, site.offset);
  return text;
}

TEST(ReportAddress, EveryFailingFieldOfTheSettingsFileHasItsOwn) {
  // 32768 is one above the largest Integer, 32767; 1E39 is above the single-precision limit of
  // about 3.4E38.
  const std::map<std::string, std::string> overflows = {
      {"record 1 field 1", settingsWithField(1, 1, "32768")},
      {"record 1 field 3", settingsWithField(1, 3, "1E39")},
      {"record 2 field 1", settingsWithField(2, 1, "32768")},
      {"record 2 field 2", settingsWithField(2, 2, "32768")},
      {"record 3 field 1", settingsWithField(3, 1, "32768")},
      {"record 4 field 1", settingsWithField(4, 1, "32768")},
      {"record 5 field 8", settingsWithField(5, 8, "32768")},
  };
  std::map<std::string, std::string> siteOf;  // address -> the field that gave it
  for (const auto& [where, bytes] : overflows) {
    const Failed failed = settingsFailure(bytes);
    ASSERT_EQ(failed.code, error::Overflow) << where;
    const std::string address = hexOf(failed.site);
    // emplace refuses an address already present, and the message then names the field that gave
    // it first.
    EXPECT_TRUE(siteOf.emplace(address, where).second)
        << where << " and " << siteOf[address] << " both report " << address;
    EXPECT_EQ(hexOf(settingsFailure(bytes).site), address) << where << ": the same again";
  }
}

TEST(ReportAddress, OneCallSiteInTheEntryLoopIsOneAddressForEveryEntry) {
  // Three fields leave the fourth read to meet the end, in the first entry here and in the third
  // below; two fields make the third read fail instead.
  const Failed inFirst = listFailure("a,b,c\r\n");
  const Failed inThird = listFailure("a,b,c,d\r\ne,f,g,h\r\ni,j,k\r\n");
  const Failed otherField = listFailure("a,b\r\n");
  ASSERT_EQ(inFirst.code, error::InputPastEndOfFile);
  EXPECT_EQ(hexOf(inThird.site), hexOf(inFirst.site)) << "the fourth field of an entry";
  EXPECT_NE(hexOf(otherField.site), hexOf(inFirst.site)) << "the third field of an entry";
}

}  // namespace
}  // namespace qzx
