// The rollback copy's bytes: a copy is intact only as written, and any change to any part of
// it (a torn write, a cut, another file's identity) makes it no copy at all.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/RollbackFormat.h"

namespace qzx::host {
namespace {

// The length travels with the pointer, so a zero byte inside the text counts like any other.
Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

TEST(RollbackFormat, ChecksumIsTheXzCrc64) {
  EXPECT_EQ(crc64(bytesOf("123456789")), 0x995DC9BBDF1939FAu);  // the published check value
  // The second argument carries the checksum of the bytes before, so five bytes and then four must
  // give what all nine give at once.
  EXPECT_EQ(crc64(bytesOf("6789"), crc64(bytesOf("12345"))), crc64(bytesOf("123456789")));
}

// No byte repeats within the two identity numbers, so reading their bytes back in another order
// would give other numbers.
std::vector<Byte> wholeCopy(std::string_view old) {
  std::vector<Byte> bytes =
      rollbackHeaderBytes({0x0102030405060708, 0x1112131415161718, old.size()}, bytesOf(old));
  // The old bytes follow the header with no gap: "old\r\n" adds 5 to its 48.
  bytes.insert(bytes.end(), old.begin(), old.end());
  return bytes;
}

TEST(RollbackFormat, HeaderNamesTheFileAndTheOldLength) {
  const std::vector<Byte> copy = wholeCopy("old\r\n");
  ASSERT_EQ(copy.size(), kRollbackHeaderSize + 5);
  EXPECT_EQ(std::string(copy.begin(), copy.begin() + 8), "QZXROLL\x1A");
  EXPECT_EQ(readRollbackHeader(copy), (RollbackHeader{0x0102030405060708, 0x1112131415161718, 5}));
  EXPECT_TRUE(rollbackCopyIntact(copy));
  // With an old length of 0 the header alone is the whole copy, and still intact.
  EXPECT_TRUE(rollbackCopyIntact(wholeCopy("")));
}

TEST(RollbackFormat, AnyChangeMakesItNoCopy) {
  const std::vector<Byte> good = wholeCopy("old contents\r\n");
  struct Case {
    const char* what;
    std::size_t at;  // the byte flipped, or the length kept
    bool cut;
  };
  const Case cases[] = {
      {"magic", 0, false},
      {"device", 8, false},
      {"inode", 23, false},
      {"old length", 24, false},
      {"checksum", 39, false},
      {"first old byte", 40, false},
      {"last old byte", good.size() - 1, false},
      {"cut by one byte", good.size() - 1, true},
      {"header only", kRollbackHeaderSize, true},
      {"half a header", 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Byte> bad = good;
    if (c.cut) {
      bad.resize(c.at);
    } else {
      bad[c.at] ^= 0x01;
    }
    EXPECT_FALSE(rollbackCopyIntact(bad));
  }
  std::vector<Byte> longer = good;
  longer.push_back('x');
  EXPECT_FALSE(rollbackCopyIntact(longer));
  EXPECT_FALSE(readRollbackHeader(bytesOf("QZXROLL")));
}

TEST(RollbackFormat, NamesAreEightThreeAndTellFilesAndSequencesApart) {
  std::set<std::string> names;
  for (const std::uint64_t inode : {1u, 2u, 1000u}) {
    for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
      const std::string name = rollbackCopyName(2049, inode, sequence);
      EXPECT_TRUE(std::regex_match(name, std::regex("QZ[0-9A-F]{6}\\.R[0-9A-F]{2}"))) << name;
      names.insert(name);
    }
  }
  // The set drops duplicates, so the full count proves that no two names were equal.
  EXPECT_EQ(names.size(), 3 * kRollbackSequences);
  // The sequence shows only after the dot; the first eight characters depend on the file alone.
  EXPECT_EQ(rollbackCopyName(2049, 1, 0).substr(0, 8), rollbackCopyName(2049, 1, 15).substr(0, 8));
}

}  // namespace
}  // namespace qzx::host
