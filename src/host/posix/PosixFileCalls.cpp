// The file calls on a POSIX host (Linux first): system calls, libacl and libattr. Each
// function makes its call once and answers what the system answered; the forwarders above
// the table retry an interrupted one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <acl/libacl.h>
#include <attr/libattr.h>

#include "host/FileCalls.h"

namespace qzx::host {
namespace {

// The "user." namespace needs no privilege, only write access to the file.
constexpr const char* kMarkName = "user.qzxcnvt.replacement";
constexpr std::string_view kMarkValue = "qzxcnvt replacement file";

// Copies what attr_copy_fd copies by default (no ACL, which copyPermissions carries), less
// the replacement mark.
int copiedAttribute(const char* name, struct error_context* context) {
  // attr_copy_fd asks this about each attribute and copies those answered with nonzero. Skipping
  // the mark keeps a marked source from marking its copy.
  return std::string_view(name) != kMarkName && attr_copy_check_permissions(name, context);
}

// Reads errno, so nothing that could change it may run between the system call and this. On
// success value carries the call's own answer, such as a descriptor, a byte count or an offset.
CallResult fromSystem(std::int64_t value) {
  if (value < 0) return {value, errno};
  return {value, 0};
}

struct FlagRow {
  OpenFlags flag;
  int system;
};

// O_RDONLY is 0 on Linux, so its row adds no bit. O_TMPFILE already contains O_DIRECTORY, and the
// system wants it together with write access.
constexpr std::array kOpenFlags{
    FlagRow{OpenFlags::ReadOnly, O_RDONLY},
    FlagRow{OpenFlags::WriteOnly, O_WRONLY},
    FlagRow{OpenFlags::ReadWrite, O_RDWR},
    FlagRow{OpenFlags::Create, O_CREAT},
    FlagRow{OpenFlags::Exclusive, O_EXCL},
    FlagRow{OpenFlags::NoFollow, O_NOFOLLOW},
    FlagRow{OpenFlags::NonBlocking, O_NONBLOCK},
    FlagRow{OpenFlags::NoControllingTerminal, O_NOCTTY},
    FlagRow{OpenFlags::Directory, O_DIRECTORY},
    FlagRow{OpenFlags::UnnamedInDirectory, O_TMPFILE},
};

int systemFlags(OpenFlags flags) {
  // Set for every open, so that no descriptor is inherited by a program this process executes.
  int system = O_CLOEXEC;
  for (const FlagRow& row : kOpenFlags) {
    if (hasFlag(flags, row.flag)) system |= row.system;
  }
  return system;
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  // Whatever is left counts as a device: character and block devices, but pipes and sockets too.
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
  facts.changeTime =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNanosecondsPerSecond + st.st_ctim.tv_nsec;
  facts.modificationTime =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNanosecondsPerSecond + st.st_mtim.tv_nsec;
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
}

// facts stays as the caller passed it when the call failed.
CallResult statResult(int answer, const struct stat& st, FileFacts& facts) {
  const CallResult result = fromSystem(answer);
  if (result.ok()) fillFacts(st, facts);
  return result;
}

CallResult openFile(const std::string& path, OpenFlags flags, std::uint32_t mode) {
  return fromSystem(::open(path.c_str(), systemFlags(flags), static_cast<mode_t>(mode)));
}

// The system's answer as it stands, so that these end in a jump to the system's call.
std::int64_t readFile(int fd, std::span<Byte> into) { return ::read(fd, into.data(), into.size()); }

// Reads at offset without moving the descriptor's file position, which readFile does move.
std::int64_t readFileAt(int fd, std::span<Byte> into, std::uint64_t offset) {
  return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
}

// The system may take fewer bytes than given; value tells how many, and the rest is left to the
// caller.
CallResult writeFile(int fd, Bytes bytes) {
  return fromSystem(::write(fd, bytes.data(), bytes.size()));
}

CallResult writeFileAt(int fd, Bytes bytes, std::uint64_t offset) {
  return fromSystem(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)));
}

CallResult cutFile(int fd, std::uint64_t length) {
  return fromSystem(::ftruncate(fd, static_cast<off_t>(length)));
}

// The value is the new position, which equals the file's size; later reads and writes through this
// descriptor start there.
CallResult seekFileEnd(int fd) { return fromSystem(::lseek(fd, 0, SEEK_END)); }

CallResult syncFile(int fd) { return fromSystem(::fsync(fd)); }

CallResult statPath(const std::string& path, FileFacts& facts) {
  struct stat st {};
  return statResult(::stat(path.c_str(), &st), st, facts);
}

CallResult lstatPath(const std::string& path, FileFacts& facts) {
  struct stat st {};
  return statResult(::lstat(path.c_str(), &st), st, facts);
}

CallResult statFile(int fd, FileFacts& facts) {
  struct stat st {};
  return statResult(::fstat(fd, &st), st, facts);
}

CallResult readLink(const std::string& path, std::string& target) {
  std::array<char, 4096> text{};
  // readlink adds no terminating zero, so the length comes from its answer alone. With 4096 bytes
  // of room, 4095 is the longest target accepted.
  const CallResult result = fromSystem(::readlink(path.c_str(), text.data(), text.size()));
  if (!result.ok()) return result;
  // A target that fills the whole buffer may have been cut: too long to follow.
  if (static_cast<std::size_t>(result.value) == text.size()) return {-1, ENAMETOOLONG};
  target.assign(text.data(), static_cast<std::size_t>(result.value));
  return result;
}

CallResult resolvedPath(const std::string& path, std::string& full) {
  char* const resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {-1, errno};
  full = resolved;
  std::free(resolved);  // realpath made it with malloc
  return {0, 0};
}

CallResult renamePath(const std::string& from, const std::string& to) {
  return fromSystem(::rename(from.c_str(), to.c_str()));
}

CallResult unlinkPath(const std::string& path) { return fromSystem(::unlink(path.c_str())); }

// The descriptor's entry in /proc names the open file itself; following it links that file,
// which needs no privilege (AT_EMPTY_PATH would).
std::string procEntry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Fails with EEXIST when newPath is taken, where renamePath would replace the file there. It
// depends on /proc being mounted.
CallResult linkFile(int fd, const std::string& newPath) {
  return fromSystem(
      ::linkat(AT_FDCWD, procEntry(fd).c_str(), AT_FDCWD, newPath.c_str(), AT_SYMLINK_FOLLOW));
}

// The process's umask takes bits away from mode here, while changeMode sets its bits regardless of
// the umask.
CallResult makeDirectory(const std::string& path, std::uint32_t mode) {
  return fromSystem(::mkdir(path.c_str(), static_cast<mode_t>(mode)));
}

CallResult closeFile(int fd) { return fromSystem(::close(fd)); }

CallResult changeMode(int fd, std::uint32_t permissions) {
  return fromSystem(::fchmod(fd, static_cast<mode_t>(permissions)));
}

CallResult changeOwner(int fd, std::uint32_t owner, std::uint32_t group) {
  return fromSystem(::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

CallResult readEntries(DIR* directory, std::vector<std::string>& names) {
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Only clearing it before each call tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) return errno != 0 ? CallResult{-1, errno} : CallResult{};
    const std::string_view name = entry->d_name;
    // The entry's text belongs to the directory stream and may be overwritten by the next readdir,
    // so the name is copied.
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

CallResult listEntries(const std::string& path, std::vector<std::string>& names) {
  // Old names go even if the open fails. After an error in mid-read, names holds the entries read
  // so far.
  names.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {-1, errno};
  // On success the stream owns fd, and closedir closes it; on failure fd still has to be closed
  // here.
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return {-1, error};
  }
  CallResult result = readEntries(directory, names);
  ::closedir(directory);
  // The value becomes the number of names: a directory with two files gives 2, an empty one 0.
  if (result.ok()) result.value = static_cast<std::int64_t>(names.size());
  return result;
}

CallResult lockFile(int fd, LockKind kind) {
  // Zeroed start and length, counted from the file's beginning, cover the whole file, including
  // what is appended later.
  struct flock whole {};
  // An exclusive lock needs a descriptor open for writing, a shared one a descriptor open for
  // reading.
  whole.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  // The lock belongs to the open file description, not to the process: duplicates share it, and
  // closing another, separately opened descriptor of the same file does not release it. The call
  // answers at once instead of waiting.
  const int result = ::fcntl(fd, F_OFD_SETLK, &whole);
  // Some file systems answer a held lock with EACCES; it means the same.
  if (result < 0 && errno == EACCES) return {-1, EAGAIN};
  return fromSystem(result);
}

// The duplicate shares file position and locks with fd; only the close-on-exec flag is its own,
// and it is set here.
CallResult duplicateFile(int fd) { return fromSystem(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The mark is an extended attribute of the program's own name.
CallResult setMark(int fd) {
  // XATTR_CREATE makes this fail with EEXIST if the file already has the attribute, whatever its
  // value.
  return fromSystem(::fsetxattr(fd, kMarkName, kMarkValue.data(), kMarkValue.size(), XATTR_CREATE));
}

CallResult readMark(int fd) {
  std::array<char, kMarkValue.size()> value{};
  // The buffer has exactly the mark's length. A longer value fails with ERANGE and a missing
  // attribute with ENODATA, and both go back as errors.
  const CallResult result = fromSystem(::fgetxattr(fd, kMarkName, value.data(), value.size()));
  if (!result.ok()) return result;
  // A shorter or different value is no error but answers 0; only an exact match answers 1.
  const bool marked = static_cast<std::size_t>(result.value) == value.size() &&
                      std::string_view(value.data(), value.size()) == kMarkValue;
  return {marked ? 1 : 0, 0};
}

CallResult removeMark(int fd) { return fromSystem(::fremovexattr(fd, kMarkName)); }

CallResult copyAccess(const std::string& fromPath, int from, const std::string& toPath, int to) {
  // Copies the mode bits along with the ACL. Without an error context, a failure is reported
  // through the result only.
  return fromSystem(::perm_copy_fd(fromPath.c_str(), from, toPath.c_str(), to, nullptr));
}

CallResult copyAttributes(const std::string& fromPath, int from, const std::string& toPath,
                          int to) {
  return fromSystem(
      ::attr_copy_fd(fromPath.c_str(), from, toPath.c_str(), to, copiedAttribute, nullptr));
}

// The effective user, not the real one, is what makeStateDirectory compares a directory's owner
// with.
std::uint32_t runUser() { return ::geteuid(); }

std::uint32_t runProcess() { return static_cast<std::uint32_t>(::getpid()); }

constexpr FileCalls kPosixFileCalls{
    .open = openFile,
    .read = readFile,
    .readAt = readFileAt,
    .write = writeFile,
    .pwrite = writeFileAt,
    .ftruncate = cutFile,
    .seekToEnd = seekFileEnd,
    .fsync = syncFile,
    .stat = statPath,
    .lstat = lstatPath,
    .fstat = statFile,
    .readlink = readLink,
    .fullPath = resolvedPath,
    .rename = renamePath,
    .unlink = unlinkPath,
    .linkat = linkFile,
    .descriptorEntry = procEntry,
    .mkdir = makeDirectory,
    .close = closeFile,
    .fchmod = changeMode,
    .fchown = changeOwner,
    .listDirectory = listEntries,
    .lock = lockFile,
    .duplicate = duplicateFile,
    .setReplacementMark = setMark,
    .readReplacementMark = readMark,
    .removeReplacementMark = removeMark,
    .copyPermissions = copyAccess,
    .copyExtendedAttributes = copyAttributes,
    .effectiveUser = runUser,
    .processId = runProcess,
};

}  // namespace

const FileCalls& hostFileCalls() { return kPosixFileCalls; }

}  // namespace qzx::host
