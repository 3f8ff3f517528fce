#pragma once
// Every operating-system call that data file access makes, as one table of functions that
// each host fills in its own folder (host/posix/ here); the host logic above the table is the
// same on every host. Each call gives back what happened: a count (or a descriptor) and the
// error as a <cerrno> number, 0 on success (the block reads answer as the system does, see
// FileCalls); nothing here decides what a failure means. A call
// that a host cannot make answers EOPNOTSUPP (or ENOSYS), and the logic above takes the way
// it has for a file system without that feature.
//
// The logic above calls the forwarders in `call::`, which retry an interrupted call (EINTR)
// so that no caller ever sees one. The table is also the seam for tests: they put a table of
// their own in place of the host's, which fails, cuts short or interrupts the calls they pick
// and passes the rest on.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "failure/SharedTypes.h"

namespace qzx::host {

struct CallResult {
  std::int64_t value = 0;  // bytes transferred, or the new descriptor
  int error = 0;           // the <cerrno> number of the failure; 0 on success
  bool ok() const { return error == 0; }
};

enum class FileKind { Regular, Directory, SymbolicLink, Device };  // Device: char, block, pipe, socket

struct FileFacts {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t inodeHigh = 0;  // the upper half where a host numbers files in 128 bits (ReFS)
  FileKind kind = FileKind::Regular;
  std::uint32_t permissions = 0;  // the mode's low 12 bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;
  std::int64_t changeTime = 0;  // nanoseconds since the epoch: any change to the file moves it
  std::int64_t modificationTime = 0;  // nanoseconds since the epoch: the last write of its bytes
  std::uint64_t links = 0;
};

// An advisory lock on a whole file, held by the open file description it was taken on
// (not by the process): it holds across processes of any PID namespace, and over NFS on
// the server, and no other descriptor's close releases it. Shared needs a descriptor open
// for reading, Exclusive one open for writing.
enum class LockKind { Shared, Exclusive };

// How a file is opened, in the same terms on every host. Every descriptor is closed in a
// program that this one starts.
enum class OpenFlags : std::uint32_t {
  ReadOnly = 1u << 0,
  WriteOnly = 1u << 1,
  ReadWrite = 1u << 2,
  Create = 1u << 3,       // a new file where the name is free
  Exclusive = 1u << 4,    // with Create: EEXIST where the name is taken, whatever it names
  NoFollow = 1u << 5,     // a symbolic link at the name is refused (ELOOP), not followed
  NonBlocking = 1u << 6,  // a pipe or device answers at once instead of waiting for a peer
  NoControllingTerminal = 1u << 7,  // a terminal opened never becomes the run's own
  Directory = 1u << 8,              // only a directory opens (ENOTDIR otherwise)
  // The path names a directory; the file made in it has no name until linkat gives it one.
  UnnamedInDirectory = 1u << 9,
};
constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
  return static_cast<OpenFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool hasFlag(OpenFlags set, OpenFlags flag) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// One member per call; the comments of the forwarders below say what each does.
struct FileCalls {
  CallResult (*open)(const std::string& path, OpenFlags flags, std::uint32_t mode);
  // The block reads answer as the system does: the count, or -1 with errno set. A host's
  // entry can then hand the read straight on to the system's own call, with no level of its
  // own to return through afterwards (see the forwarders).
  std::int64_t (*read)(int fd, std::span<Byte> into);
  std::int64_t (*readAt)(int fd, std::span<Byte> into, std::uint64_t offset);
  CallResult (*write)(int fd, Bytes bytes);
  CallResult (*pwrite)(int fd, Bytes bytes, std::uint64_t offset);
  CallResult (*ftruncate)(int fd, std::uint64_t length);
  CallResult (*seekToEnd)(int fd);
  CallResult (*fsync)(int fd);
  CallResult (*stat)(const std::string& path, FileFacts& facts);
  CallResult (*lstat)(const std::string& path, FileFacts& facts);
  CallResult (*fstat)(int fd, FileFacts& facts);
  CallResult (*readlink)(const std::string& path, std::string& target);
  CallResult (*fullPath)(const std::string& path, std::string& full);
  CallResult (*rename)(const std::string& from, const std::string& to);
  CallResult (*unlink)(const std::string& path);
  CallResult (*linkat)(int fd, const std::string& newPath);
  std::string (*descriptorEntry)(int fd);
  CallResult (*mkdir)(const std::string& path, std::uint32_t mode);
  CallResult (*close)(int fd);
  CallResult (*fchmod)(int fd, std::uint32_t permissions);
  CallResult (*fchown)(int fd, std::uint32_t owner, std::uint32_t group);
  CallResult (*listDirectory)(const std::string& path, std::vector<std::string>& names);
  CallResult (*lock)(int fd, LockKind kind);
  CallResult (*duplicate)(int fd);
  CallResult (*setReplacementMark)(int fd);
  CallResult (*readReplacementMark)(int fd);
  CallResult (*removeReplacementMark)(int fd);
  CallResult (*copyPermissions)(const std::string& fromPath, int from, const std::string& toPath,
                                int to);
  CallResult (*copyExtendedAttributes)(const std::string& fromPath, int from,
                                       const std::string& toPath, int to);
  // Who the run is, in the terms of FileFacts::owner, and its process id: what the program's
  // own files are told by.
  std::uint32_t (*effectiveUser)();
  std::uint32_t (*processId)();
};

// The host's own table, defined in the host's folder.
const FileCalls& hostFileCalls();

// The table every call below goes through: the host's own until another is put in its place.
// Main routine only: the tone player makes no file calls.
const FileCalls& fileCalls();
// The table stays the caller's and must outlive its use; the one it replaces is given back.
const FileCalls& useFileCalls(const FileCalls& calls);

namespace call {

// An interrupted call is made again here, above every table, so that a host's calls and a
// test's table behave alike.
template <typename Call>
CallResult retried(Call call) {
  for (;;) {
    const CallResult result = call();
    if (result.error != EINTR) return result;
  }
}

// mode is used only when a file is created.
CallResult open(const std::string& path, OpenFlags flags, std::uint32_t mode = 0);

// A block read's answer as a CallResult, errno taken right after the call.
inline CallResult answered(std::int64_t answer) {
  if (answer < 0) return {answer, errno};
  return {answer, 0};
}

// The block reads are inline: every level of calls between a read and the field that waits
// for its block costs again as the read returns (the processor's return predictions do not
// survive the system call), so a block's read goes from file access through the table
// straight into the system's call.
inline CallResult read(int fd, std::span<Byte> into) {
  return retried([&] { return answered(fileCalls().read(fd, into)); });
}
// The bytes at an offset, the descriptor's position unmoved.
inline CallResult readAt(int fd, std::span<Byte> into, std::uint64_t offset) {
  return retried([&] { return answered(fileCalls().readAt(fd, into, offset)); });
}
CallResult write(int fd, Bytes bytes);
// At that offset, leaving the descriptor's position where it is.
CallResult pwrite(int fd, Bytes bytes, std::uint64_t offset);
CallResult ftruncate(int fd, std::uint64_t length);
CallResult seekToEnd(int fd);
CallResult fsync(int fd);
CallResult stat(const std::string& path, FileFacts& facts);   // follows symbolic links
CallResult lstat(const std::string& path, FileFacts& facts);  // the name itself
CallResult fstat(int fd, FileFacts& facts);
// A target too long for the host's limit is ENAMETOOLONG.
CallResult readlink(const std::string& path, std::string& target);
// The path from the root (and the drive, where names have drives) of an existing file or
// directory, every symbolic link on the way resolved: the same file by the same text
// whatever the current directory.
CallResult fullPath(const std::string& path, std::string& full);
CallResult rename(const std::string& from, const std::string& to);
CallResult unlink(const std::string& path);
// Gives an open file a name: an unnamed file appears under it whole, or not at all. Never
// replaces an existing name.
CallResult linkat(int fd, const std::string& newPath);
// The name through which an open file, named or not, is reached (and linked); empty where
// the host has none.
std::string descriptorEntry(int fd);
CallResult mkdir(const std::string& path, std::uint32_t mode);
CallResult close(int fd);  // never retried: the descriptor is gone whatever close answers
CallResult fchmod(int fd, std::uint32_t permissions);
CallResult fchown(int fd, std::uint32_t owner, std::uint32_t group);
// Every name in the directory but "." and "..", in the directory's own order. A failure
// part of the way gives the error and the names read so far.
CallResult listDirectory(const std::string& path, std::vector<std::string>& names);
// Takes the lock without waiting: EAGAIN when another open file description holds one
// that conflicts.
CallResult lock(int fd, LockKind kind);
// A second descriptor of the same open file description (and so of its lock).
CallResult duplicate(int fd);

// The mark this program alone puts on a replacement file while it may be left behind.
// Reading it gives value 1 when the file carries it.
CallResult setReplacementMark(int fd);
CallResult readReplacementMark(int fd);
CallResult removeReplacementMark(int fd);

// The access rights of one file given to another (the permission bits and every ACL entry),
// and every extended attribute but ACLs and the replacement mark. The paths only name the
// files in the host's messages.
CallResult copyPermissions(const std::string& fromPath, int from, const std::string& toPath,
                           int to);
CallResult copyExtendedAttributes(const std::string& fromPath, int from, const std::string& toPath,
                                  int to);

std::uint32_t effectiveUser();
std::uint32_t processId();

}  // namespace call

}  // namespace qzx::host
