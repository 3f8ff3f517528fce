#pragma once
// A data file as this host holds it. Held: an existing regular file, opened and locked
// against every other run for as long as this run may read or replace it, read in blocks.
// Writing: the file that a name leads to, found and checked before anything is made
// (ReplacementFile makes the new contents).
//
// Only regular files are data files: a directory is refused as access denied, and a
// character or block device, a pipe or a socket as a device, before it is ever opened, so
// that nothing can make the program read forever or wait for a writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "failure/SharedTypes.h"
#include "host/FileCalls.h"
#include "host/HostError.h"

namespace qzx::host {

// Which file it is, however it is named: the same device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t inodeHigh = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const FileFacts& facts);

struct Transfer {
  std::size_t count = 0;
  HostErrorClass error = HostErrorClass::None;
};

// Whether a file is still the one held: the same file (device and inode, at this moment), not
// changed since (size, change and modification time). Anything that writes the file or
// changes its metadata moves its change time; a file system that keeps none has the other.
bool sameVersion(const FileFacts& now, const FileFacts& held);

// A data file held by this run. It is opened for reading and writing where this process may
// write it, for reading only otherwise, and locked at once (exclusively where it could be
// written, shared otherwise), so that a second run finds it locked and stays away. The lock
// lasts until the descriptor is closed; a file system without such locks is used unlocked.
// After the lock the name must still lead to the file locked: a run that replaced it in the
// meantime has left a new file there, which is opened and locked in its turn. A file held
// exclusively is first healed from the rollback copy that a run killed while it rewrote the
// file in place left behind (RollbackRecovery.h).
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();  // closes a file still open, quietly

  // Reading: a file that is only read may be read-only. Writing: it must open for writing.
  enum class Purpose { Reading, Writing };
  HostErrorClass open(const std::string& path, Purpose purpose);
  // Inline, as the calls they make (FileCalls.h): a block's read returns through no more
  // levels than it must.
  Transfer read(std::span<Byte> into) { return transferred(call::read(fd_, into)); }
  Transfer readAt(std::span<Byte> into, std::uint64_t offset) const {  // the position stays
    return transferred(call::readAt(fd_, into, offset));
  }
  HostErrorClass close();  // the descriptor (and the lock) is gone afterwards, whatever the answer
  bool isOpen() const { return fd_ >= 0; }
  FileIdentity identity() const { return identityOf(facts_); }
  // As found once locked.
  const FileFacts& facts() const { return facts_; }
  // Why the file is open for reading only (what opening it for writing met), or None.
  HostErrorClass writeRefusal() const { return writeRefusal_; }
  // For the host's own calls on the held file (its rights and attributes copied).
  int descriptor() const { return fd_; }

 private:
  static Transfer transferred(const CallResult& result) {
    if (!result.ok()) return {0, hostErrorClass(HostOp::Read, result.error)};
    return {static_cast<std::size_t>(result.value), HostErrorClass::None};
  }
  enum class Outcome { Held, Moved, Failed };
  Outcome openOnce(const std::string& path, Purpose purpose, HostErrorClass& error);
  HostErrorClass lock();
  HostErrorClass takeFacts();
  HostErrorClass recover(const std::string& path);

  int fd_ = -1;
  FileFacts facts_;
  HostErrorClass writeRefusal_ = HostErrorClass::None;
};

// The file that writing a name replaces: symbolic links are followed to the file they lead
// to, so that the links stay and the file behind them gets the new contents.
struct WriteTarget {
  std::string path;       // the file to replace or to create
  std::string directory;  // the directory it lives in, where the new file is made
  FileIdentity directoryIdentity;
  std::string fileName;  // its name in that directory
  bool exists = false;
  FileFacts facts;  // of the existing file
};

struct FoundTarget {
  HostErrorClass error = HostErrorClass::None;
  WriteTarget target;
};

// Which file a name leads to now (links followed), or nothing where it leads nowhere.
std::optional<FileIdentity> identityAt(const std::string& path);

// Looks the name up; changes nothing.
FoundTarget findWriteTarget(const std::string& name);

// Checks what opening an existing target for writing would check, without changing it: it
// must be a regular file that its owner may write (a file without the owner's write
// permission is read-only for everyone, root included, like the read-only attribute) and
// that this process could open for writing (writeRefusal: what its held open met). A target
// that does not exist passes.
HostErrorClass checkWritable(const WriteTarget& target, HostErrorClass writeRefusal);

// The file's facts as the name leads to it now (links followed), for the last check before
// new contents take its place: SharingViolation when it is no longer the held version.
HostErrorClass checkStillHeld(const std::string& path, const FileFacts& held);

}  // namespace qzx::host
