#pragma once
// File systems that refuse or fail, for whole runs of the program on them: a small or
// read-only tmpfs, a read-only bind mount, the immutable flag, and a FUSE file system whose
// reads, writes or flushes fail. Each undoes itself when it goes; each reports why it could
// not be made (no privilege, no FUSE device, a file system without the flag), so that the
// test can skip saying so.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/Launcher.h"

namespace qzx::test {

// A mount on an existing directory, unmounted (lazily, so that nothing keeps it) at the end.
class ScopedMount {
 public:
  ScopedMount() = default;
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  // An empty string when mounted, otherwise why not.
  std::string mountTmpfs(const std::filesystem::path& at, const std::string& options);
  std::string bindReadOnly(const std::filesystem::path& from, const std::filesystem::path& at);
  std::string bind(const std::filesystem::path& from, const std::filesystem::path& at);
  // Makes the mount read-only, as it stands.
  std::string remountReadOnly(const std::string& options);

 private:
  std::filesystem::path at_;
};

// The immutable flag on a file or directory, taken away again at the end.
class ImmutableFlag {
 public:
  explicit ImmutableFlag(const std::filesystem::path& path);
  ~ImmutableFlag();
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;

  // An empty string when set, otherwise why not.
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path path_;
  std::string failure_;
  bool set_ = false;
};

// The FUSE file system of support/fuse: the backing directory shown at the mount point, with
// one operation failing with EIO on the files whose names match the pattern (or misbehaving
// without an error: "drop-write", "lookup-order"; see the file system's own description).
class FaultyFileSystem {
 public:
  enum class Fault { Armed, Disarmed };  // Disarmed: the fault waits for arm()

  FaultyFileSystem(const std::filesystem::path& backing, const std::filesystem::path& at,
                   const std::string& operation, const std::string& pattern,
                   Fault fault = Fault::Armed);
  ~FaultyFileSystem();  // unmounts and waits for the file system to end
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  const std::string& failure() const { return failure_; }
  void unmount();
  // Both take effect before they return.
  void arm() const;
  void renumber() const;  // inode numbers handed out afresh, in lookup order

 private:
  std::filesystem::path at_;
  std::unique_ptr<LaunchedProcess> process_;
  std::string failure_;
};

}  // namespace qzx::test
