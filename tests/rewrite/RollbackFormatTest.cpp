// The rollback copy's bytes: a copy is whole only as written; a change to its header makes it
// no copy at all, and a change anywhere after it leaves a copy that never stood behind a write.
#include <gtest/gtest.h>

#include <cstring>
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

std::string textOf(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RollbackFormat, ChecksumIsTheXzCrc64) {
  EXPECT_EQ(crc64(bytesOf("123456789")), 0x995DC9BBDF1939FAu);  // the published check value
  EXPECT_EQ(crc64(bytesOf("6789"), crc64(bytesOf("12345"))), crc64(bytesOf("123456789")));
}

const CopyHeader kHeader{0x0102030405060708, 0x1112131415161718, "/home/user/menu/QZX.DAT"};

std::vector<Byte> startOf(std::string_view old) { return rollbackCopyStart(kHeader, bytesOf(old)); }

std::vector<Byte> wholeCopy(std::string_view old, std::string_view neu) {
  std::vector<Byte> bytes = startOf(old);
  const std::vector<Byte> end = rollbackCopyEnd(bytes, bytesOf(neu));
  bytes.insert(bytes.end(), end.begin(), end.end());
  return bytes;
}

TEST(RollbackFormat, WholeCopyHoldsThePathTheOldAndTheNewContents) {
  for (const auto& [old, neu] : {std::pair{"old\r\n", "new, longer\r\n"}, std::pair{"", ""},
                                 std::pair{"a longer old text\r\n", ""}}) {
    SCOPED_TRACE(old);
    const std::vector<Byte> copy = wholeCopy(old, neu);
    EXPECT_EQ(copy.size(), kCopyHeaderSize + kHeader.path.size() + std::strlen(old) +
                               kCopyEndFrame + std::strlen(neu));
    EXPECT_EQ(std::string(copy.begin(), copy.begin() + 8), "QZXROL2\x1A");
    const ReadCopy read = readRollbackCopy(copy);
    ASSERT_EQ(read.condition, CopyCondition::Whole);
    EXPECT_EQ(read.header.path, kHeader.path);
    EXPECT_EQ(read.header.device, kHeader.device);
    EXPECT_EQ(read.header.inode, kHeader.inode);
    EXPECT_EQ(textOf(read.oldContents), old);
    EXPECT_EQ(textOf(read.newContents), neu);
  }
}

TEST(RollbackFormat, AnyChangeToTheHeaderMakesItNoCopy) {
  const std::vector<Byte> good = wholeCopy("old contents\r\n", "new\r\n");
  const std::size_t flipped[] = {
      0, 7, 8, 16, 24, 32, 40, 48, 55, kCopyHeaderSize, kCopyHeaderSize + kHeader.path.size() - 1};
  for (const std::size_t at : flipped) {
    SCOPED_TRACE(at);
    std::vector<Byte> bad = good;
    bad[at] ^= 0x01;
    EXPECT_EQ(readRollbackCopy(bad).condition, CopyCondition::NoCopy);
  }
  EXPECT_EQ(readRollbackCopy(Bytes(good).first(kCopyHeaderSize - 1)).condition,
            CopyCondition::NoCopy);
  EXPECT_EQ(readRollbackCopy(Bytes(good).first(kCopyHeaderSize + 3)).condition,
            CopyCondition::NoCopy)
      << "a path cut short proves nothing";
}

// Lengths in a file are numbers anyone may write: each is checked against the bytes there are
// and against the largest copy, never used to size anything.
TEST(RollbackFormat, LengthsBeyondTheBytesThereAreOrTheLargestCopyProveNothing) {
  // A header made whole again around a number changed: its own checksum holds.
  const auto withNumber = [](std::size_t at, std::uint64_t value) {
    std::vector<Byte> bytes = startOf("old");
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<Byte>(value >> (8 * i));
    const std::uint64_t path = bytes[40];  // the path is short
    const std::uint64_t sum =
        crc64(Bytes(bytes).subspan(kCopyHeaderSize, path), crc64(Bytes(bytes).first(48)));
    for (std::size_t i = 0; i < 8; ++i) bytes[48 + i] = static_cast<Byte>(sum >> (8 * i));
    return bytes;
  };
  EXPECT_EQ(readRollbackCopy(withNumber(8, kLargestDataFile + 1)).condition, CopyCondition::NoCopy);
  EXPECT_EQ(readRollbackCopy(withNumber(8, ~std::uint64_t{0})).condition, CopyCondition::NoCopy);
  EXPECT_EQ(readRollbackCopy(withNumber(8, 4)).condition, CopyCondition::Unfinished)
      << "an old length past the bytes there are";
  std::vector<Byte> longEnd = wholeCopy("old", "new");
  const std::size_t endAt = kCopyHeaderSize + kHeader.path.size() + 3;
  for (std::size_t i = 0; i < 8; ++i) longEnd[endAt + i] = 0xFF;  // a new length of 2^64 - 1
  EXPECT_EQ(readRollbackCopy(longEnd).condition, CopyCondition::Unfinished);
}

// With its header whole, a copy is whole only as written: its end cut off, torn or grown, it
// is unfinished, a copy that never stood behind a write.
TEST(RollbackFormat, ConditionOfACopyWithAWholeHeader) {
  const std::vector<Byte> good = wholeCopy("old contents\r\n", "the new contents\r\n");
  const std::size_t endAt = kCopyHeaderSize + kHeader.path.size() + 14;
  struct Case {
    const char* what;
    std::function<void(std::vector<Byte>&)> change;
    CopyCondition expected;
  };
  const Case cases[] = {
      {"as written", [](std::vector<Byte>&) {}, CopyCondition::Whole},
      {"the start alone", [&](std::vector<Byte>& b) { b.resize(endAt); },
       CopyCondition::Unfinished},
      {"the old contents cut", [&](std::vector<Byte>& b) { b.resize(endAt - 1); },
       CopyCondition::Unfinished},
      {"one byte short", [](std::vector<Byte>& b) { b.pop_back(); }, CopyCondition::Unfinished},
      {"one byte more", [](std::vector<Byte>& b) { b.push_back('x'); }, CopyCondition::Unfinished},
      {"the end zeros, as a power cut leaves an extension",
       [&](std::vector<Byte>& b) { std::fill(b.begin() + static_cast<long>(endAt), b.end(), 0); },
       CopyCondition::Unfinished},
      {"an old byte changed", [&](std::vector<Byte>& b) { b[endAt - 2] ^= 0x01; },
       CopyCondition::Unfinished},
      {"the new length changed", [&](std::vector<Byte>& b) { b[endAt] ^= 0x01; },
       CopyCondition::Unfinished},
      {"a new byte changed", [&](std::vector<Byte>& b) { b[endAt + 16] ^= 0x01; },
       CopyCondition::Unfinished},
      {"the whole checksum changed", [](std::vector<Byte>& b) { b.back() ^= 0x01; },
       CopyCondition::Unfinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Byte> bytes = good;
    c.change(bytes);
    const ReadCopy read = readRollbackCopy(bytes);
    EXPECT_EQ(read.condition, c.expected);
    EXPECT_EQ(read.header.path, kHeader.path) << "the header still names the file";
  }
}

TEST(RollbackFormat, NamesComeFromTheFilesNameBesideItAndItsWholePathElsewhere) {
  EXPECT_EQ(besideCopyName("QZX.DAT", 0), "QZX.DAT.R00");
  EXPECT_EQ(besideCopyName("PROGRAMS.DAT", 15), "PROGRAMS.DAT.R0F");
  std::set<std::string> names;
  for (const char* path : {"/a/QZX.DAT", "/b/QZX.DAT", "/a/PROGRAMS.DAT"}) {
    for (unsigned sequence = 0; sequence < kRollbackSequences; ++sequence) {
      const std::string name = stateCopyName(path, sequence);
      EXPECT_TRUE(std::regex_match(name, std::regex("QZ[0-9A-F]{16}\\.R[0-9A-F]{2}"))) << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 3 * kRollbackSequences) << "another folder's file is another name";
  EXPECT_EQ(stateCopyName("/a/QZX.DAT", 0).substr(0, 18),
            stateCopyName("/a/QZX.DAT", 15).substr(0, 18));
}

}  // namespace
}  // namespace qzx::host
