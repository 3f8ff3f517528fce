#include "rewrite/RollbackFormat.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace qzx::host {
namespace {

constexpr std::array<Byte, 8> kMagic{'Q', 'Z', 'X', 'R', 'O', 'L', 'L', 0x1A};
constexpr std::size_t kHeaderChecksumOffset = 32;
constexpr std::size_t kChecksumOffset = 40;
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
  for (int i = 0; i < 8; ++i) into.push_back(static_cast<Byte>(value >> (8 * i)));
}

std::uint64_t numberAt(Bytes bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

}  // namespace

std::uint64_t crc64(Bytes bytes, std::uint64_t crc) {
  crc = ~crc;
  for (const Byte byte : bytes) crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<Byte> rollbackHeaderBytes(const RollbackHeader& header, Bytes oldContents) {
  assert(header.oldLength == oldContents.size() && "the header tells the contents' length");
  std::vector<Byte> bytes(kMagic.begin(), kMagic.end());
  putNumber(bytes, header.device);
  putNumber(bytes, header.inode);
  putNumber(bytes, header.oldLength);
  putNumber(bytes, crc64(bytes));
  putNumber(bytes, crc64(oldContents, crc64(bytes)));
  assert(bytes.size() == kRollbackHeaderSize);
  return bytes;
}

std::optional<RollbackHeader> readRollbackHeader(Bytes header) {
  if (header.size() < kRollbackHeaderSize) return std::nullopt;
  if (std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  if (numberAt(header, kHeaderChecksumOffset) != crc64(header.first(kHeaderChecksumOffset))) {
    return std::nullopt;
  }
  return RollbackHeader{numberAt(header, 8), numberAt(header, 16), numberAt(header, 24)};
}

CopyCondition rollbackCopyCondition(const RollbackHeader& header, Bytes wholeFile) {
  const std::uint64_t contents = wholeFile.size() - kRollbackHeaderSize;
  if (contents < header.oldLength) return CopyCondition::Incomplete;
  if (contents > header.oldLength) return CopyCondition::Damaged;
  const std::uint64_t expected =
      crc64(wholeFile.subspan(kRollbackHeaderSize), crc64(wholeFile.first(kChecksumOffset)));
  return numberAt(wholeFile, kChecksumOffset) == expected ? CopyCondition::Intact
                                                          : CopyCondition::Damaged;
}

bool rollbackCopyIntact(Bytes wholeFile) {
  const std::optional<RollbackHeader> header = readRollbackHeader(wholeFile);
  return header && rollbackCopyCondition(*header, wholeFile) == CopyCondition::Intact;
}

std::string rollbackCopyName(std::uint64_t device, std::uint64_t inode, unsigned sequence) {
  assert(sequence < kRollbackSequences);
  std::vector<Byte> identity;
  putNumber(identity, device);
  putNumber(identity, inode);
  const auto tag = static_cast<unsigned>(crc64(identity) & 0xFFFFFF);
  char name[16];
  std::snprintf(name, sizeof name, "QZ%06X.R%02X", tag, sequence);
  return name;
}

}  // namespace qzx::host
