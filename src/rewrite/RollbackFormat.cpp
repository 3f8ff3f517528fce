#include "rewrite/RollbackFormat.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <optional>

namespace qzx::host {
namespace {

constexpr std::array<Byte, 8> kMagic{'Q', 'Z', 'X', 'R', 'O', 'L', '2', 0x1A};
constexpr std::size_t kOldLengthOffset = 8;
constexpr std::size_t kOldChecksumOffset = 16;
constexpr std::size_t kDeviceOffset = 24;
constexpr std::size_t kInodeOffset = 32;
constexpr std::size_t kPathLengthOffset = 40;
constexpr std::size_t kHeaderChecksumOffset = 48;
constexpr std::size_t kNumberSize = 8;
constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42;  // ECMA-182, reflected

constexpr std::array<std::uint64_t, 256> makeTable() {
  std::array<std::uint64_t, 256> table{};
  for (std::uint64_t byte = 0; byte < 256; ++byte) {
    std::uint64_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    table[byte] = crc;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kTable = makeTable();

void putNumber(std::vector<Byte>& into, std::uint64_t value) {
  for (std::size_t i = 0; i < kNumberSize; ++i) into.push_back(static_cast<Byte>(value >> (8 * i)));
}

// The caller has checked that the bytes are there.
std::uint64_t numberAt(Bytes bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kNumberSize; ++i) {
    value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  }
  return value;
}

Bytes textBytes(const std::string& text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

// The header's checksum covers its numbers and the path.
std::uint64_t headerChecksum(Bytes numbers, Bytes path) { return crc64(path, crc64(numbers)); }

// The new contents in the end of a copy whose start has `startLength` bytes; nothing when that
// end is not whole.
std::optional<Bytes> wholeEnd(Bytes file, std::size_t startLength) {
  if (file.size() < startLength + kCopyEndFrame) return std::nullopt;
  const std::uint64_t newLength = numberAt(file, startLength);
  if (newLength > kLargestDataFile) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(newLength);
  if (file.size() != startLength + kCopyEndFrame + length) return std::nullopt;
  const std::size_t checksumAt = file.size() - kNumberSize;
  if (numberAt(file, checksumAt) != crc64(file.first(checksumAt))) return std::nullopt;
  const Bytes contents = file.subspan(startLength + 2 * kNumberSize, length);
  if (numberAt(file, startLength + kNumberSize) != crc64(contents)) return std::nullopt;
  return contents;
}

}  // namespace

std::uint64_t crc64(Bytes bytes, std::uint64_t crc) {
  crc = ~crc;
  for (const Byte byte : bytes) crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<Byte> rollbackCopyStart(const CopyHeader& header, Bytes oldContents) {
  assert(header.path.size() <= kLongestCopyPath && oldContents.size() <= kLargestDataFile);
  std::vector<Byte> bytes(kMagic.begin(), kMagic.end());
  putNumber(bytes, oldContents.size());
  putNumber(bytes, crc64(oldContents));
  putNumber(bytes, header.device);
  putNumber(bytes, header.inode);
  putNumber(bytes, header.path.size());
  putNumber(bytes, headerChecksum(bytes, textBytes(header.path)));
  assert(bytes.size() == kCopyHeaderSize);
  bytes.insert(bytes.end(), header.path.begin(), header.path.end());
  bytes.insert(bytes.end(), oldContents.begin(), oldContents.end());
  return bytes;
}

std::vector<Byte> rollbackCopyEnd(Bytes start, Bytes newContents) {
  assert(newContents.size() <= kLargestDataFile);
  std::vector<Byte> bytes;
  putNumber(bytes, newContents.size());
  putNumber(bytes, crc64(newContents));
  bytes.insert(bytes.end(), newContents.begin(), newContents.end());
  putNumber(bytes, crc64(bytes, crc64(start)));
  return bytes;
}

ReadCopy readRollbackCopy(Bytes file) {
  ReadCopy copy;
  if (file.size() < kCopyHeaderSize) return copy;
  if (std::memcmp(file.data(), kMagic.data(), kMagic.size()) != 0) return copy;
  const std::uint64_t pathLength = numberAt(file, kPathLengthOffset);
  if (pathLength > kLongestCopyPath || file.size() < kCopyHeaderSize + pathLength) return copy;
  const Bytes path = file.subspan(kCopyHeaderSize, static_cast<std::size_t>(pathLength));
  if (numberAt(file, kHeaderChecksumOffset) !=
      headerChecksum(file.first(kHeaderChecksumOffset), path)) {
    return copy;
  }
  const std::uint64_t oldLength = numberAt(file, kOldLengthOffset);
  if (oldLength > kLargestDataFile) return copy;
  copy.condition = CopyCondition::Unfinished;
  copy.header = {numberAt(file, kDeviceOffset), numberAt(file, kInodeOffset),
                 std::string(path.begin(), path.end())};
  copy.oldLength = oldLength;
  copy.oldChecksum = numberAt(file, kOldChecksumOffset);
  const std::size_t oldAt = kCopyHeaderSize + path.size();
  if (file.size() < oldAt + oldLength) return copy;
  const Bytes old = file.subspan(oldAt, static_cast<std::size_t>(oldLength));
  if (crc64(old) != copy.oldChecksum) return copy;
  const auto end = wholeEnd(file, oldAt + old.size());
  if (!end) return copy;
  copy.condition = CopyCondition::Whole;
  copy.oldContents = old;
  copy.newContents = *end;
  return copy;
}

std::string besideCopyName(const std::string& dataFileName, unsigned sequence) {
  assert(sequence < kRollbackSequences);
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".R%02X", sequence);
  return dataFileName + suffix;
}

std::string stateCopyName(const std::string& dataFilePath, unsigned sequence) {
  assert(sequence < kRollbackSequences);
  char name[32];
  std::snprintf(name, sizeof name, "QZ%016llX.R%02X",
                static_cast<unsigned long long>(crc64(textBytes(dataFilePath))), sequence);
  return name;
}

}  // namespace qzx::host
