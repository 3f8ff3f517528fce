#pragma once
// What a rollback copy holds, byte for byte, and the names it goes under. Only this program
// writes such a file, and a file proves itself one by its contents alone; its name and the
// numbers in it prove nothing. A copy is written in two parts, each flushed before the next
// step: the start (the header and the old contents) when the rewrite is made, the end (the
// new contents) before the first byte of the data file is overwritten. So a copy without a
// whole end never stood behind a write in place.
//
//   offset  size  field                      (all numbers little-endian)
//        0     8  magic "QZXROL2" and Ctrl-Z
//        8     8  old length
//       16     8  CRC-64 (XZ) of the old contents
//       24     8  device of the data file    (a hint, never proof: the system renumbers it)
//       32     8  inode of the data file     (a hint, never proof: the system reuses it)
//       40     8  path length P, at most kLongestCopyPath
//       48     8  CRC-64 over bytes 0 to 47 and the path
//       56     P  the data file's whole path, links followed
//              -  the old contents (old length)             end of the start
//              8  new length
//              8  CRC-64 of the new contents
//              -  the new contents (new length)
//              8  CRC-64 over every byte before it           end of the end
//
// The names: beside the data file, the file's own name with ".R" and a sequence number as
// two upper-case hex digits ("QZX.DAT.R00"); in the state directory, where the data file's
// directory takes no new file, "QZ", sixteen upper-case hex digits of the CRC-64 of the
// file's whole path, ".R" and the sequence ("QZ0123456789ABCDEF.R00"). A run looks only at
// the names its data file's place gives, so a copy never has to be searched for; a name
// taken by a file that is no copy of this run's own is passed over for the next sequence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure/SharedTypes.h"

namespace qzx::host {

// The largest data file that is rewritten in place: as many bytes as a run keeps of a file
// it reads, more than any data file the conversions make (their texts all fit the 60 KiB
// string storage). A larger file is not written in place, and a copy that claims more is no
// copy of ours.
inline constexpr std::size_t kLargestDataFile = 64 * 1024;
inline constexpr std::size_t kLongestCopyPath = 4096;
inline constexpr std::size_t kCopyHeaderSize = 56;  // before the path
inline constexpr std::size_t kCopyEndFrame = 24;    // the end's numbers, less the new contents
// No file larger than this is read as a candidate copy.
inline constexpr std::size_t kLargestCopy =
    kCopyHeaderSize + kLongestCopyPath + 2 * kLargestDataFile + kCopyEndFrame;
inline constexpr unsigned kRollbackSequences = 16;

// The CRC-64 of the XZ format (reflected ECMA-182 polynomial), continued from `crc`.
std::uint64_t crc64(Bytes bytes, std::uint64_t crc = 0);

struct CopyHeader {
  std::uint64_t device = 0;  // hints only
  std::uint64_t inode = 0;
  std::string path;  // the data file's whole path
};

// The start of a copy: the header and the old contents.
std::vector<Byte> rollbackCopyStart(const CopyHeader& header, Bytes oldContents);
// The end that follows that start: the new contents and the checksum over the whole copy.
std::vector<Byte> rollbackCopyEnd(Bytes start, Bytes newContents);

enum class CopyCondition {
  NoCopy,      // no valid header: whatever it is, it is not one of ours
  Unfinished,  // a valid header, but no whole end: it never stood behind a write
  Whole,       // every byte as written: the old and the new contents of the data file
};

struct ReadCopy {
  CopyCondition condition = CopyCondition::NoCopy;
  CopyHeader header;  // with a valid header
  std::uint64_t oldLength = 0;
  std::uint64_t oldChecksum = 0;
  Bytes oldContents;  // Whole only: views into the bytes read
  Bytes newContents;
};

// What the bytes of a candidate file are. Every length in them is checked against the bytes
// there are; nothing is allocated.
ReadCopy readRollbackCopy(Bytes wholeFile);

std::string besideCopyName(const std::string& dataFileName, unsigned sequence);
std::string stateCopyName(const std::string& dataFilePath, unsigned sequence);

}  // namespace qzx::host
