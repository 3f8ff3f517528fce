#include "support/LoopDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "support/Launcher.h"

namespace qzx::test {
namespace {

using namespace std::chrono_literals;

// The first of the usual places that has the tool.
std::string toolPath(const char* name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// What the tool printed, when it ended well.
std::optional<std::string> runTool(const std::vector<std::string>& command) {
  LaunchedProcess tool({.input = Input::Nothing,
                        .output = Output::Captured,
                        .errors = Output::Nowhere,
                        .command = command});
  const std::optional<int> status = tool.wait(60s);
  if (!status || exitCodeOf(*status) != 0) return std::nullopt;
  return tool.output();
}

Unavailable lacking() {
  if (::geteuid() != 0) return {"loop devices need root", false};
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) return {"no /dev/loop-control", false};
  for (const char* tool : {"mkfs.ext4", "losetup"}) {
    if (toolPath(tool).empty()) return {std::string("no ") + tool, false};
  }
  return {};
}

}  // namespace

LoopDisk::LoopDisk(unsigned megabytes, unsigned inodes) : image_(images_ / "disk.img") {
  unavailable_ = lacking();
  if (unavailable_) return;
  writeFile(image_, "");
  std::filesystem::resize_file(image_, megabytes * 1024ull * 1024ull);
  if (!runTool(
          {toolPath("mkfs.ext4"), "-q", "-F", "-N", std::to_string(inodes), image_.string()})) {
    unavailable_ = {"mkfs.ext4 failed", true};
    return;
  }
  device_ = attach();
  if (device_.empty()) {
    unavailable_ = {"no loop device could be attached", true};
    return;
  }
  if (const std::string why = mount(); !why.empty()) unavailable_ = {why, true};
}

LoopDisk::~LoopDisk() {
  unmount();
  if (!device_.empty()) runTool({toolPath("losetup"), "-d", device_});
}

std::string LoopDisk::attach() {
  const std::optional<std::string> shown =
      runTool({toolPath("losetup"), "--find", "--show", image_.string()});
  if (!shown) return {};
  return shown->substr(0, shown->find('\n'));
}

// Private, so that the disk's mount and unmount reach no other mount namespace.
std::string LoopDisk::mount() {
  if (::mount(device_.c_str(), path().c_str(), "ext4", 0, nullptr) != 0) {
    return "mounting " + device_ + ": " + std::strerror(errno);
  }
  mounted_ = true;
  ::mount(nullptr, path().c_str(), nullptr, MS_PRIVATE, nullptr);
  return {};
}

// Everything written goes to the image first: a mount namespace made meanwhile (by any
// process on the machine) keeps a copy of the mount, and with it the file system, which an
// unmount here then does not flush, so that the disk attached again would lack it.
void LoopDisk::unmount() {
  if (!mounted_) return;
  if (const int root = ::open(path().c_str(), O_RDONLY | O_DIRECTORY); root >= 0) {
    ::syncfs(root);
    ::close(root);
  }
  if (::umount2(path().c_str(), 0) != 0) ::umount2(path().c_str(), MNT_DETACH);
  mounted_ = false;
}

std::string LoopDisk::moveToAnotherLoopDevice() {
  unmount();
  // Attached again while the first device still holds the image: another device.
  const std::string other = attach();
  if (other.empty()) return "no second loop device could be attached";
  runTool({toolPath("losetup"), "-d", device_});
  device_ = other;
  return mount();
}

}  // namespace qzx::test
