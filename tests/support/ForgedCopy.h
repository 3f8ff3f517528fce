#pragma once
// What another user could plant under the name a data file's rollback copy takes: a header
// that is well formed (its own checksum holds), names the data file by its whole path and
// claims any old length, then any bytes. Where the bytes are as long as the claim (and no
// longer than any copy holds), it is a whole copy as the program writes one, with those bytes
// as the old contents and nothing as the new. The offsets are the layout RollbackFormat.h
// gives.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "rewrite/RollbackFormat.h"

namespace qzx::test {

inline std::string forgedRollbackCopy(const std::filesystem::path& dataFile,
                                      std::uint64_t claimedLength, const std::string& bytes) {
  struct stat facts {};
  if (::stat(dataFile.c_str(), &facts) != 0) throw std::runtime_error("no data file");
  const host::CopyHeader header{
      facts.st_dev, facts.st_ino,
      (std::filesystem::canonical(dataFile.parent_path()) / dataFile.filename()).string()};
  const Bytes contents(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  if (claimedLength == bytes.size() && claimedLength <= host::kLargestDataFile) {
    std::vector<Byte> copy = host::rollbackCopyStart(header, contents);
    const std::vector<Byte> end = host::rollbackCopyEnd(copy, Bytes{});
    copy.insert(copy.end(), end.begin(), end.end());
    return std::string(copy.begin(), copy.end());
  }
  std::vector<Byte> start = host::rollbackCopyStart(header, Bytes{});
  constexpr std::size_t kLengthAt = 8;
  constexpr std::size_t kHeaderChecksumAt = 48;
  for (std::size_t i = 0; i < 8; ++i) {
    start[kLengthAt + i] = static_cast<Byte>(claimedLength >> (8 * i));
  }
  const std::uint64_t checksum =
      host::crc64(Bytes(start).subspan(host::kCopyHeaderSize, header.path.size()),
                  host::crc64(Bytes(start).first(kHeaderChecksumAt)));
  for (std::size_t i = 0; i < 8; ++i) {
    start[kHeaderChecksumAt + i] = static_cast<Byte>(checksum >> (8 * i));
  }
  return std::string(start.begin(), start.end()) + bytes;
}

// The name the data file's rollback copy takes beside it.
inline std::string rollbackCopyNameOf(const std::filesystem::path& dataFile) {
  return host::besideCopyName(dataFile.filename().string(), 0);
}

}  // namespace qzx::test
