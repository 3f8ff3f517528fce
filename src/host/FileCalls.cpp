#include "host/FileCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include <acl/libacl.h>
#include <attr/libattr.h>

namespace qzx::host {
namespace {

constexpr const char* kMarkName = "user.qzxcnvt.replacement";
constexpr std::string_view kMarkValue = "qzxcnvt replacement file";

// Copies what attr_copy_fd copies by default (no ACL, which copyPermissions carries), less
// the replacement mark.
int copiedAttribute(const char* name, struct error_context* context) {
  return std::string_view(name) != kMarkName && attr_copy_check_permissions(name, context);
}

// Main routine only: the tone player makes no file calls.
std::array<unsigned, kFileCallKinds> counts{};
std::vector<PlannedFault> planned;

// Counts one attempt of a call and gives the fault planned for it, if any.
std::optional<PlannedFault> nextAttempt(FileCall kind) {
  const unsigned nth = ++counts[static_cast<std::size_t>(kind)];
  const auto match = std::find_if(planned.begin(), planned.end(), [&](const PlannedFault& f) {
    return f.call == kind && f.nth == nth;
  });
  if (match == planned.end()) return std::nullopt;
  return *match;
}

CallResult fromSystem(std::int64_t value) {
  if (value < 0) return {value, errno};
  return {value, 0};
}

// The common shape: count the attempt, give a planned error instead of calling, and retry
// while the call is interrupted. `system` takes the byte limit that a planned short count
// sets (read and write use it; the rest ignore it).
template <typename System>
CallResult attempt(FileCall kind, std::size_t limit, System system) {
  for (;;) {
    std::size_t allowed = limit;
    if (const auto fault = nextAttempt(kind)) {
      if (fault->signal != 0) std::raise(fault->signal);
      if (fault->error == EINTR) continue;
      if (fault->error != 0) return {-1, fault->error};
      if (fault->count) allowed = std::min(limit, *fault->count);
    }
    const CallResult result = fromSystem(system(allowed));
    if (result.error == EINTR) continue;
    return result;
  }
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  return FileKind::Device;
}

void fillFacts(const struct stat& st, FileFacts& facts) {
  facts.device = st.st_dev;
  facts.inode = st.st_ino;
  facts.kind = kindOf(st.st_mode);
  facts.permissions = st.st_mode & 07777;
  facts.owner = st.st_uid;
  facts.group = st.st_gid;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  facts.changeTime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNanosecondsPerSecond +
                     st.st_ctim.tv_nsec;
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
}

template <typename StatCall>
CallResult statWith(FileCall kind, FileFacts& facts, StatCall statCall) {
  struct stat st {};
  const CallResult result = attempt(kind, 0, [&](std::size_t) { return statCall(st); });
  if (result.ok()) fillFacts(st, facts);
  return result;
}

}  // namespace

namespace call {

CallResult open(const std::string& path, int flags, std::uint32_t mode) {
  return attempt(FileCall::Open, 0, [&](std::size_t) {
    return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  });
}

CallResult read(int fd, std::span<Byte> into) {
  return attempt(FileCall::Read, into.size(),
                 [&](std::size_t allowed) { return ::read(fd, into.data(), allowed); });
}

CallResult readAt(int fd, std::span<Byte> into, std::uint64_t offset) {
  return attempt(FileCall::Read, into.size(), [&](std::size_t allowed) {
    return ::pread(fd, into.data(), allowed, static_cast<off_t>(offset));
  });
}

CallResult write(int fd, Bytes bytes) {
  return attempt(FileCall::Write, bytes.size(),
                 [&](std::size_t allowed) { return ::write(fd, bytes.data(), allowed); });
}

CallResult pwrite(int fd, Bytes bytes, std::uint64_t offset) {
  return attempt(FileCall::Pwrite, bytes.size(), [&](std::size_t allowed) {
    return ::pwrite(fd, bytes.data(), allowed, static_cast<off_t>(offset));
  });
}

CallResult ftruncate(int fd, std::uint64_t length) {
  return attempt(FileCall::Ftruncate, 0,
                 [&](std::size_t) { return ::ftruncate(fd, static_cast<off_t>(length)); });
}

CallResult seekToEnd(int fd) {
  return attempt(FileCall::Seek, 0, [&](std::size_t) { return ::lseek(fd, 0, SEEK_END); });
}

CallResult fsync(int fd) {
  return attempt(FileCall::Sync, 0, [&](std::size_t) { return ::fsync(fd); });
}

CallResult stat(const std::string& path, FileFacts& facts) {
  return statWith(FileCall::Stat, facts,
                  [&](struct stat& st) { return ::stat(path.c_str(), &st); });
}

CallResult lstat(const std::string& path, FileFacts& facts) {
  return statWith(FileCall::Lstat, facts,
                  [&](struct stat& st) { return ::lstat(path.c_str(), &st); });
}

CallResult fstat(int fd, FileFacts& facts) {
  return statWith(FileCall::Fstat, facts, [&](struct stat& st) { return ::fstat(fd, &st); });
}

CallResult readlink(const std::string& path, std::string& target) {
  std::array<char, 4096> text{};
  const CallResult result = attempt(FileCall::Readlink, 0, [&](std::size_t) {
    return ::readlink(path.c_str(), text.data(), text.size());
  });
  if (!result.ok()) return result;
  // A target that fills the whole buffer may have been cut: too long to follow.
  if (static_cast<std::size_t>(result.value) == text.size()) return {-1, ENAMETOOLONG};
  target.assign(text.data(), static_cast<std::size_t>(result.value));
  return result;
}

CallResult rename(const std::string& from, const std::string& to) {
  return attempt(FileCall::Rename, 0,
                 [&](std::size_t) { return ::rename(from.c_str(), to.c_str()); });
}

CallResult unlink(const std::string& path) {
  return attempt(FileCall::Unlink, 0, [&](std::size_t) { return ::unlink(path.c_str()); });
}

// The descriptor's entry in /proc names the open file itself; following it links that file,
// which needs no privilege (AT_EMPTY_PATH would).
std::string descriptorEntry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

CallResult linkat(int fd, const std::string& newPath) {
  const std::string self = descriptorEntry(fd);
  return attempt(FileCall::Linkat, 0, [&](std::size_t) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, newPath.c_str(), AT_SYMLINK_FOLLOW);
  });
}

CallResult mkdir(const std::string& path, std::uint32_t mode) {
  return attempt(FileCall::Mkdir, 0,
                 [&](std::size_t) { return ::mkdir(path.c_str(), static_cast<mode_t>(mode)); });
}

CallResult close(int fd) {
  // Linux releases the descriptor even when close reports EINTR; a retry could close a
  // descriptor that another open has reused meanwhile.
  const auto fault = nextAttempt(FileCall::Close);
  if (fault && fault->signal != 0) std::raise(fault->signal);
  if (fault && fault->error != 0) {
    ::close(fd);
    return fault->error == EINTR ? CallResult{} : CallResult{-1, fault->error};
  }
  const CallResult result = fromSystem(::close(fd));
  return result.error == EINTR ? CallResult{} : result;
}

CallResult fchmod(int fd, std::uint32_t permissions) {
  return attempt(FileCall::Fchmod, 0,
                 [&](std::size_t) { return ::fchmod(fd, static_cast<mode_t>(permissions)); });
}

CallResult fchown(int fd, std::uint32_t owner, std::uint32_t group) {
  return attempt(FileCall::Fchown, 0, [&](std::size_t) {
    return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
  });
}

CallResult listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  const CallResult opened = attempt(FileCall::ListDirectory, 0, [&](std::size_t) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  });
  if (!opened.ok()) return opened;
  DIR* directory = ::fdopendir(static_cast<int>(opened.value));
  if (directory == nullptr) {
    const int error = errno;
    ::close(static_cast<int>(opened.value));
    return {-1, error};
  }
  CallResult result;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) result = {-1, errno};
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  if (result.ok()) result.value = static_cast<std::int64_t>(names.size());
  return result;
}

CallResult lock(int fd, LockKind kind) {
  struct flock whole {};
  whole.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  return attempt(FileCall::Lock, 0, [&](std::size_t) {
    const int result = ::fcntl(fd, F_OFD_SETLK, &whole);
    // Some file systems answer a held lock with EACCES; it means the same.
    if (result < 0 && errno == EACCES) errno = EAGAIN;
    return result;
  });
}

CallResult duplicate(int fd) {
  return attempt(FileCall::Duplicate, 0,
                 [&](std::size_t) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

CallResult setReplacementMark(int fd) {
  return attempt(FileCall::Marker, 0, [&](std::size_t) {
    return ::fsetxattr(fd, kMarkName, kMarkValue.data(), kMarkValue.size(), XATTR_CREATE);
  });
}

CallResult readReplacementMark(int fd) {
  std::array<char, kMarkValue.size()> value{};
  const CallResult result = attempt(FileCall::Marker, 0, [&](std::size_t) {
    return ::fgetxattr(fd, kMarkName, value.data(), value.size());
  });
  if (!result.ok()) return result;
  const bool marked = static_cast<std::size_t>(result.value) == value.size() &&
                      std::string_view(value.data(), value.size()) == kMarkValue;
  return {marked ? 1 : 0, 0};
}

CallResult removeReplacementMark(int fd) {
  return attempt(FileCall::Marker, 0, [&](std::size_t) { return ::fremovexattr(fd, kMarkName); });
}

CallResult copyPermissions(const std::string& fromPath, int from, const std::string& toPath,
                           int to) {
  return attempt(FileCall::CopyPermissions, 0, [&](std::size_t) {
    return ::perm_copy_fd(fromPath.c_str(), from, toPath.c_str(), to, nullptr);
  });
}

CallResult copyExtendedAttributes(const std::string& fromPath, int from, const std::string& toPath,
                                  int to) {
  return attempt(FileCall::CopyExtendedAttributes, 0, [&](std::size_t) {
    return ::attr_copy_fd(fromPath.c_str(), from, toPath.c_str(), to, copiedAttribute, nullptr);
  });
}

}  // namespace call

void planFault(PlannedFault fault) { planned.push_back(fault); }

void clearFaults() {
  planned.clear();
  counts.fill(0);
}

unsigned callsMade(FileCall call) { return counts[static_cast<std::size_t>(call)]; }

}  // namespace qzx::host
