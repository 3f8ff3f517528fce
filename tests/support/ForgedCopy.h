#pragma once
// What another user could plant under the name a data file's rollback copy takes: a header
// that is well formed (its own checksum holds) and claims any old length for the file with
// that device and inode, then any bytes. Where the bytes are as long as the claim, it is a
// whole copy as the program writes one. The offsets are the layout RollbackFormat.h gives.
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
  const Bytes contents(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  const bool whole = claimedLength == bytes.size();
  std::vector<Byte> header =
      host::rollbackHeaderBytes({facts.st_dev, facts.st_ino, whole ? claimedLength : 0},
                                whole ? contents : Bytes{});
  constexpr std::size_t kLengthAt = 24;
  constexpr std::size_t kHeaderChecksumAt = 32;
  for (std::size_t i = 0; i < 8; ++i) {
    header[kLengthAt + i] = static_cast<Byte>(claimedLength >> (8 * i));
  }
  const std::uint64_t checksum = host::crc64(Bytes(header).first(kHeaderChecksumAt));
  for (std::size_t i = 0; i < 8; ++i) {
    header[kHeaderChecksumAt + i] = static_cast<Byte>(checksum >> (8 * i));
  }
  return std::string(header.begin(), header.end()) + bytes;
}

// The name the data file's rollback copy takes beside it.
inline std::string rollbackCopyNameOf(const std::filesystem::path& dataFile) {
  struct stat facts {};
  if (::stat(dataFile.c_str(), &facts) != 0) throw std::runtime_error("no data file");
  return host::rollbackCopyName(facts.st_dev, facts.st_ino, 0);
}

}  // namespace qzx::test
