#pragma once
// What another user could plant under the name a data file's rollback copy takes beside it:
// a header that is well formed (its own checksum holds, the file's path in it) and claims any
// old length, then any bytes. Where the bytes are as long as the claim, it is a whole copy as
// the program writes one, with those bytes as both its old and its new contents. The offsets
// are the layout RollbackFormat.h gives.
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
  const std::string path = std::filesystem::canonical(dataFile).string();
  const Bytes contents(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  if (claimedLength == bytes.size()) {
    std::vector<Byte> copy = host::rollbackCopyStart({facts.st_dev, facts.st_ino, path}, contents);
    const std::vector<Byte> end = host::rollbackCopyEnd(copy, contents);
    copy.insert(copy.end(), end.begin(), end.end());
    return std::string(copy.begin(), copy.end());
  }
  std::vector<Byte> start = host::rollbackCopyStart({facts.st_dev, facts.st_ino, path}, {});
  const auto put = [&](std::size_t at, std::uint64_t number) {
    for (std::size_t i = 0; i < 8; ++i) start[at + i] = static_cast<Byte>(number >> (8 * i));
  };
  constexpr std::size_t kOldLengthAt = 8;
  constexpr std::size_t kHeaderChecksumAt = 48;
  put(kOldLengthAt, claimedLength);
  const Bytes numbers = Bytes(start).first(kHeaderChecksumAt);
  const Bytes pathBytes = Bytes(start).subspan(host::kCopyHeaderSize, path.size());
  put(kHeaderChecksumAt, host::crc64(pathBytes, host::crc64(numbers)));
  return std::string(start.begin(), start.end()) + bytes;
}

// The name the data file's rollback copy takes beside it.
inline std::string rollbackCopyNameOf(const std::filesystem::path& dataFile) {
  return host::besideCopyName(dataFile.filename().string(), 0);
}

}  // namespace qzx::test
