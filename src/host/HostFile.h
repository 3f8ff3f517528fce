#pragma once
// A data file as this host holds it. Reading: an existing regular file, opened read-only,
// read in blocks. Writing: the file that a name leads to, found and checked before anything
// is made (ReplacementFile makes the new contents).
//
// Only regular files are data files: a directory is refused as access denied, and a
// character or block device, a pipe or a socket as a device, before it is ever opened, so
// that nothing can make the program read forever or wait for a writer.
#include <cstddef>
#include <cstdint>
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
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const FileFacts& facts);

struct Transfer {
  std::size_t count = 0;
  HostErrorClass error = HostErrorClass::None;
};

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();  // closes a file still open, quietly

  HostErrorClass open(const std::string& path);
  Transfer read(std::span<Byte> into);
  HostErrorClass close();  // the descriptor is gone afterwards, whatever the answer
  FileIdentity identity() const { return identity_; }

 private:
  int fd_ = -1;
  FileIdentity identity_;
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

// Looks the name up; changes nothing.
FoundTarget findWriteTarget(const std::string& name);

// Checks what opening an existing target for writing would check, without changing it: it
// must be a regular file that its owner may write (a file without the owner's write
// permission is read-only for everyone, root included, like the read-only attribute) and
// that this process may open for writing. A target that does not exist passes.
HostErrorClass checkWritable(const WriteTarget& target);

}  // namespace qzx::host
