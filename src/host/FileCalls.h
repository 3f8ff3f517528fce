#pragma once
// Every operating-system call that data file access makes, in one narrow table. Each wrapper
// retries an interrupted call (EINTR) and gives back what happened: a count (or a descriptor)
// and the host's error number, 0 on success. Nothing here decides what a failure means.
//
// The seam for tests: a planned fault makes the Nth call of one kind fail with any error, or
// (read and write) transfer fewer bytes than asked, or meets a signal that arrives just
// before it. Calls are counted per kind, retries of an interrupted call included, so a
// planned EINTR shows the retry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failure/SharedTypes.h"

namespace qzx::host {

enum class FileCall {
  Open,
  Read,
  Write,
  Seek,
  Sync,
  Stat,
  Lstat,
  Fstat,
  Readlink,
  Rename,
  Unlink,
  Close,
  Fchmod,
  Fchown,
  ListDirectory,
  Lock,
  Duplicate,
  Marker,  // the replacement mark: set, read or removed
  CopyPermissions,
  CopyExtendedAttributes,
  Pwrite,
  Ftruncate,
  Linkat,
  Mkdir,
};
inline constexpr std::size_t kFileCallKinds = 24;

struct CallResult {
  std::int64_t value = 0;  // bytes transferred, or the new descriptor
  int error = 0;           // the host's error number; 0 on success
  bool ok() const { return error == 0; }
};

enum class FileKind { Regular, Directory, SymbolicLink, Device };  // Device: char, block, pipe, socket

struct FileFacts {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  FileKind kind = FileKind::Regular;
  std::uint32_t permissions = 0;  // the mode's low 12 bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;
  std::int64_t changeTime = 0;  // nanoseconds since the epoch: any change to the file moves it
  std::uint64_t links = 0;
};

// An advisory lock on a whole file, held by the open file description it was taken on
// (not by the process): it holds across processes of any PID namespace, and over NFS on
// the server, and no other descriptor's close releases it. Shared needs a descriptor open
// for reading, Exclusive one open for writing.
enum class LockKind { Shared, Exclusive };

namespace call {

// flags are the host's open flags; mode is used only when a file is created.
CallResult open(const std::string& path, int flags, std::uint32_t mode = 0);
CallResult read(int fd, std::span<Byte> into);
// The bytes at an offset, the descriptor's position unmoved; counted as a read.
CallResult readAt(int fd, std::span<Byte> into, std::uint64_t offset);
CallResult write(int fd, Bytes bytes);
// At that offset, leaving the descriptor's position where it is.
CallResult pwrite(int fd, Bytes bytes, std::uint64_t offset);
CallResult ftruncate(int fd, std::uint64_t length);
CallResult seekToEnd(int fd);
CallResult fsync(int fd);
CallResult stat(const std::string& path, FileFacts& facts);   // follows symbolic links
CallResult lstat(const std::string& path, FileFacts& facts);  // the name itself
CallResult fstat(int fd, FileFacts& facts);
CallResult readlink(const std::string& path, std::string& target);
CallResult rename(const std::string& from, const std::string& to);
CallResult unlink(const std::string& path);
// Gives an open file a name: an unnamed file (O_TMPFILE) appears under it whole, or not at
// all. Never replaces an existing name.
CallResult linkat(int fd, const std::string& newPath);
// The name under /proc through which an open file, named or not, is reached (and linked).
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

// The mark this program alone puts on a replacement file while it may be left behind: an
// extended attribute of its own name. Reading it gives value 1 when the file carries it.
CallResult setReplacementMark(int fd);
CallResult readReplacementMark(int fd);
CallResult removeReplacementMark(int fd);

// The access rights of one file given to another (the permission bits and every ACL entry),
// and every extended attribute but ACLs and the replacement mark, through libacl and
// libattr. The paths only name the files in the libraries' messages.
CallResult copyPermissions(const std::string& fromPath, int from, const std::string& toPath,
                           int to);
CallResult copyExtendedAttributes(const std::string& fromPath, int from, const std::string& toPath,
                                  int to);

}  // namespace call

// Tests only.
struct PlannedFault {
  FileCall call;
  unsigned nth;                              // 1 for the next call of that kind
  int error = 0;                             // the error the call gives, or 0 ...
  std::optional<std::size_t> count = {};     // ... with a short count: at most this many bytes
  int signal = 0;                            // sent to this process just before the call
};
void planFault(PlannedFault fault);  // counts start from the last clearFaults
void clearFaults();
unsigned callsMade(FileCall call);

}  // namespace qzx::host
