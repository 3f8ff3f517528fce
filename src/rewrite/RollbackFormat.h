#pragma once
// What a rollback copy holds, byte for byte, and the name it goes under. Only this program
// writes such a file, and a file proves itself one by its contents alone: the magic, the data
// file it belongs to (device and inode), the old length, a checksum over that header, and one
// over the header and the old contents. A file without a valid header is not a rollback copy,
// whatever its name. One with a valid header is this program's own, complete or not.
//
//   offset  size  field
//        0     8  magic "QZXROLL" and Ctrl-Z
//        8     8  device of the data file    (all numbers little-endian)
//       16     8  inode of the data file
//       24     8  old length: the bytes that follow the header
//       32     8  CRC-64 (XZ) over bytes 0 to 31
//       40     8  CRC-64 (XZ) over bytes 0 to 39 and the old contents
//       48     -  the old contents
//
// The name: "QZ", six upper-case hex digits taken from the data file's device and inode, ".R"
// and a sequence number as two upper-case hex digits, for example "QZ3F09A2.R00". A run looks
// only at the names its own data file leads to, so a copy never has to be searched for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure/SharedTypes.h"

namespace qzx::host {

inline constexpr std::size_t kRollbackHeaderSize = 48;
inline constexpr unsigned kRollbackSequences = 16;

struct RollbackHeader {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t oldLength = 0;
  friend bool operator==(const RollbackHeader&, const RollbackHeader&) = default;
};

// The CRC-64 of the XZ format (reflected ECMA-182 polynomial), continued from `crc`.
std::uint64_t crc64(Bytes bytes, std::uint64_t crc = 0);

// The header for these old contents, checksum included.
std::vector<Byte> rollbackHeaderBytes(const RollbackHeader& header, Bytes oldContents);

// The header, when the bytes begin with a valid one (the magic, its own checksum); says
// nothing of the contents.
std::optional<RollbackHeader> readRollbackHeader(Bytes header);

// What a file that begins with a valid header is, from its size and its whole checksum.
enum class CopyCondition {
  Intact,      // every byte as written
  Incomplete,  // fewer bytes than the header tells: its writing was cut off
  Damaged,     // all its bytes or more, but not as written
};
CopyCondition rollbackCopyCondition(const RollbackHeader& header, Bytes wholeFile);

// Whether the whole file (header and contents) is a rollback copy that is complete and intact.
bool rollbackCopyIntact(Bytes wholeFile);

std::string rollbackCopyName(std::uint64_t device, std::uint64_t inode, unsigned sequence);

}  // namespace qzx::host
