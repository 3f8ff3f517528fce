#include "support/FileSystemFaults.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace qzx::test {
namespace {

using namespace std::chrono_literals;

// Reads errno, so it has to come right after the failed call, before another call can change it.
std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Gives 0 when the path cannot be examined. Only the build with QZX_FAULTY_FS uses it.
[[maybe_unused]] dev_t deviceOf(const std::filesystem::path& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_dev : 0;
}

}  // namespace

ScopedMount::~ScopedMount() {
  if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

std::string ScopedMount::mountTmpfs(const std::filesystem::path& at, const std::string& options) {
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return why("mount tmpfs");
  // Recorded only after the mount succeeded; otherwise the destructor would try to unmount
  // something this object did not mount.
  at_ = at;
  return {};
}

std::string ScopedMount::bindReadOnly(const std::filesystem::path& from,
                                      const std::filesystem::path& at) {
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return why("bind mount");
  // Recorded before the remount, so that the bind mount is still undone if making it read-only
  // fails.
  at_ = at;
  // Linux does not apply MS_RDONLY while creating a bind mount, so it takes this second call.
  if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return why("read-only remount");
  }
  return {};
}

std::string ScopedMount::bind(const std::filesystem::path& from, const std::filesystem::path& at) {
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return why("bind mount");
  at_ = at;
  return {};
}

std::string ScopedMount::remountReadOnly(const std::string& options) {
  // Without MS_BIND this changes the file system itself, not just this mount point. It needs an
  // earlier successful mount to have filled in at_.
  if (::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str()) != 0) {
    return why("read-only remount");
  }
  return {};
}

ImmutableFlag::ImmutableFlag(const std::filesystem::path& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    failure_ = why("open");
    return;
  }
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    fileSystemKeepsIt_ = false;
    failure_ = why("reading the file's flags");
  } else {
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      fileSystemKeepsIt_ = errno == EPERM || errno == EACCES;
      failure_ = why("setting the immutable flag");
    } else {
      set_ = true;
    }
  }
  ::close(fd);
}

ImmutableFlag::~ImmutableFlag() {
  if (!set_) return;
  // An immutable file cannot be opened for writing, but a read-only descriptor is enough to change
  // its flags.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0) ::close(fd);
}

Unavailable ImmutableFlag::unavailable() const {
  if (failure_.empty()) return {};
  return {"no immutable flag here: " + failure_,
          fileSystemKeepsIt_ && hasCapability(CAP_LINUX_IMMUTABLE)};
}

FaultyFileSystem::FaultyFileSystem(const std::filesystem::path& backing,
                                   const std::filesystem::path& at, const std::string& operation,
                                   const std::string& pattern, Fault fault)
    : at_(at) {
#ifndef QZX_FAULTY_FS
  (void)backing;
  (void)operation;
  (void)pattern;
  (void)fault;
  failure_ = "built without libfuse3";
#else
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    failure_ = why("/dev/fuse");
    return;
  }
  const dev_t before = deviceOf(at);
  std::vector<std::string> command = commandOf(QZX_FAULTY_FS);
  command.insert(command.end(), {backing.string(), at.string(), operation, pattern});
  if (fault == Fault::Disarmed) command.emplace_back("disarmed");
  process_ = std::make_unique<LaunchedProcess>(LaunchRequest{.input = Input::Nothing,
                                                             .output = Output::Nowhere,
                                                             .errors = Output::Nowhere,
                                                             .command = std::move(command)});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (deviceOf(at) == before) {
    if (process_->status()) {
      process_.reset();
      failure_ = "the FUSE file system could not be mounted";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "the FUSE file system did not appear";
      unmount();
      return;
    }
    std::this_thread::sleep_for(2ms);
  }
#endif
}

FaultyFileSystem::~FaultyFileSystem() { unmount(); }

Unavailable FaultyFileSystem::unavailable() const {
  if (failure_.empty()) return {};
  return {"no FUSE file system: " + failure_,
          ::access("/dev/fuse", R_OK | W_OK) == 0 && ::geteuid() == 0};
}

// The file system takes the step in the lookup of its steering name, which answers that no
// such file is there once the step is taken.
void FaultyFileSystem::arm() const {
  struct stat facts {};
  ::stat((at_ / ".qzx-arm").c_str(), &facts);
}

void FaultyFileSystem::renumber() const {
  struct stat facts {};
  ::stat((at_ / ".qzx-renumber").c_str(), &facts);
}

// The file system ends once it is unmounted; one that does not is unmounted lazily and
// killed.
void FaultyFileSystem::unmount() {
  // Lets a test unmount early, since the destructor's second call then finds no process and does
  // nothing.
  if (!process_) return;
  ::umount2(at_.c_str(), 0);
  // When the 5 seconds run out, wait has already killed the process, and the lazy unmount then
  // detaches what it left mounted.
  if (!process_->wait(5s)) ::umount2(at_.c_str(), MNT_DETACH);
  process_.reset();
}

}  // namespace qzx::test
