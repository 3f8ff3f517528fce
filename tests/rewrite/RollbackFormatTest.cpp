// The rollback copy's bytes: a copy is intact only as written, and any change to any part of
// it (a torn write, a cut, another file's identity) makes it no copy at all.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "rewrite/RollbackFormat.h"

namespace qzx::host {
namespace {

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

TEST(RollbackFormat, ChecksumIsTheXzCrc64) {
  EXPECT_EQ(crc64(bytesOf("123456789")), 0x995DC9BBDF1939FAu);  // the published check value
  EXPECT_EQ(crc64(bytesOf("6789"), crc64(bytesOf("12345"))), crc64(bytesOf("123456789")));
}

std::vector<Byte> wholeCopy(std::string_view old) {
  std::vector<Byte> bytes =
      rollbackHeaderBytes({0x0102030405060708, 0x1112131415161718, old.size()}, bytesOf(old));
  bytes.insert(bytes.end(), old.begin(), old.end());
  return bytes;
}

TEST(RollbackFormat, HeaderNamesTheFileAndTheOldLength) {
  const std::vector<Byte> copy = wholeCopy("old\r\n");
  ASSERT_EQ(copy.size(), kRollbackHeaderSize + 5);
  EXPECT_EQ(std::string(copy.begin(), copy.begin() + 8), "QZXROLL\x1A");
  EXPECT_EQ(readRollbackHeader(copy), (RollbackHeader{0x0102030405060708, 0x1112131415161718, 5}));
  EXPECT_TRUE(rollbackCopyIntact(copy));
  EXPECT_TRUE(rollbackCopyIntact(wholeCopy("")));
}

TEST(RollbackFormat, AnyChangeToTheHeaderMakesItNoCopy) {
  const std::vector<Byte> good = wholeCopy("old contents\r\n");
  const std::size_t flipped[] = {0, 7, 8, 23, 24, 31, 32, 39};  // magic to its own checksum
  for (const std::size_t at : flipped) {
    SCOPED_TRACE(at);
    std::vector<Byte> bad = good;
    bad[at] ^= 0x01;
    EXPECT_FALSE(readRollbackHeader(bad));
    EXPECT_FALSE(rollbackCopyIntact(bad));
  }
  EXPECT_FALSE(readRollbackHeader(Bytes(good).first(kRollbackHeaderSize - 1)));
}

// With its header whole, a copy is intact only as written; short, it was cut off while it was
// written; anything else is damage.
TEST(RollbackFormat, ConditionOfACopyWithAWholeHeader) {
  const std::vector<Byte> good = wholeCopy("old contents\r\n");
  const RollbackHeader header = *readRollbackHeader(good);
  struct Case {
    const char* what;
    std::function<void(std::vector<Byte>&)> change;
    CopyCondition expected;
  };
  const Case cases[] = {
      {"as written", [](std::vector<Byte>&) {}, CopyCondition::Intact},
      {"the header alone", [](std::vector<Byte>& b) { b.resize(kRollbackHeaderSize); },
       CopyCondition::Incomplete},
      {"one byte short", [](std::vector<Byte>& b) { b.pop_back(); }, CopyCondition::Incomplete},
      {"one byte more", [](std::vector<Byte>& b) { b.push_back('x'); }, CopyCondition::Damaged},
      {"the whole checksum changed", [](std::vector<Byte>& b) { b[47] ^= 0x01; },
       CopyCondition::Damaged},
      {"the first old byte changed", [](std::vector<Byte>& b) { b[48] ^= 0x01; },
       CopyCondition::Damaged},
      {"the last old byte changed", [](std::vector<Byte>& b) { b.back() ^= 0x01; },
       CopyCondition::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Byte> bytes = good;
    c.change(bytes);
    EXPECT_EQ(rollbackCopyCondition(header, bytes), c.expected);
    EXPECT_EQ(rollbackCopyIntact(bytes), c.expected == CopyCondition::Intact);
  }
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
  EXPECT_EQ(names.size(), 3 * kRollbackSequences);
  EXPECT_EQ(rollbackCopyName(2049, 1, 0).substr(0, 8), rollbackCopyName(2049, 1, 15).substr(0, 8));
}

}  // namespace
}  // namespace qzx::host
