#pragma once
// A small ext4 file system of a test's own, in an image file attached to a loop device and
// mounted, for what only a real disk shows: inode numbers that come back once freed (an image
// with very few inodes hands out the lowest free one again), and a device number that changes
// when the same disk is attached to another loop device. It needs root, loop devices,
// mkfs.ext4 and losetup; unavailable() tells why not, for the test to skip or fail.
#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "support/Unavailable.h"

namespace qzx::test {

class LoopDisk {
 public:
  LoopDisk(unsigned megabytes, unsigned inodes);
  ~LoopDisk();  // unmounted and let go; the image goes with its directory
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  const Unavailable& unavailable() const { return unavailable_; }
  // The mount point, the root of the disk's file system.
  const std::filesystem::path& path() const { return mountPoint_.path(); }
  const TempDir& root() const { return mountPoint_; }

  // The same disk unmounted, attached to another loop device (so under another device
  // number), the first one let go, and mounted again at the same place. Empty, or why not.
  std::string moveToAnotherLoopDevice();

 private:
  std::string attach();  // the loop device, or empty
  std::string mount();   // empty, or why not
  void unmount();

  TempDir images_;
  TempDir mountPoint_;
  std::filesystem::path image_;
  std::string device_;
  bool mounted_ = false;
  Unavailable unavailable_;
};

}  // namespace qzx::test
