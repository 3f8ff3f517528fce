// A file system for tests: it shows a backing directory as it is, except that one operation
// fails with an I/O error on the files whose names match a pattern. It stands in for a disk
// whose reads, flushes or writes fail, which the program must report without losing a file.
//
//   qzx_faulty_fs BACKING MOUNTPOINT OPERATION PATTERN [disarmed]
//
// OPERATION is read, write, flush (every close), fsync or none; PATTERN is a shell pattern
// matched against the file's name (fnmatch). Two more stand for disks that misbehave without
// an error:
// - drop-write: a write to a matching file answers that every byte was written, and writes
//   none (a disk whose cache loses what it took);
// - lookup-order: nothing fails, but the files' inode numbers are handed out in the order in
//   which they are first looked up (hard links share one), as a FAT volume's driver numbers
//   them; a file system mounted again numbers them afresh.
// Names at the root that no file has steer it, each answered "no such file": a lookup of
// ".qzx-arm" starts the fault of a file system started "disarmed", and a lookup of
// ".qzx-renumber" forgets every inode number handed out, as a mount anew with the same device
// number would. It runs in the foreground until unmounted.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

std::string backing;
std::string failingOperation;
std::string failingPattern;

bool armed = true;
// Backing inode -> the number this file system gave it. The file system runs on one thread.
std::map<ino_t, ino_t> numberOfInode;
constexpr ino_t kRootNumber = 1;

std::string real(const char* path) { return backing + path; }

bool fails(std::string_view operation, const char* path) {
  if (operation != failingOperation || !armed) return false;
  const char* name = std::strrchr(path, '/');
  return ::fnmatch(failingPattern.c_str(), name ? name + 1 : path, 0) == 0;
}

int result(int value) { return value < 0 ? -errno : 0; }

void* init(fuse_conn_info*, fuse_config* config) {
  // Every read and write reaches this file system: nothing is answered from a cache.
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return nullptr;
}

// The steering names: true when the path is one, whose step is then taken.
bool steered(const char* path) {
  if (std::strcmp(path, "/.qzx-arm") == 0) {
    armed = true;
    return true;
  }
  if (std::strcmp(path, "/.qzx-renumber") == 0) {
    numberOfInode.clear();
    return true;
  }
  return false;
}

ino_t lookupOrderNumber(const char* path, ino_t backingInode) {
  if (std::strcmp(path, "/") == 0) return kRootNumber;
  return numberOfInode.try_emplace(backingInode, kRootNumber + 1 + numberOfInode.size())
      .first->second;
}

int getattr(const char* path, struct stat* facts, fuse_file_info*) {
  if (steered(path)) return -ENOENT;
  if (::lstat(real(path).c_str(), facts) != 0) return -errno;
  if (failingOperation == "lookup-order") facts->st_ino = lookupOrderNumber(path, facts->st_ino);
  return 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* directory = ::opendir(real(path).c_str());
  if (directory == nullptr) return -errno;
  while (const dirent* entry = ::readdir(directory)) {
    fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  ::closedir(directory);
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  const int fd = ::open(real(path).c_str(), file->flags);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
  const int fd = ::open(real(path).c_str(), file->flags, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  if (fails("read", path)) return -EIO;
  const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  if (fails("write", path)) return -EIO;
  if (fails("drop-write", path)) return static_cast<int>(size);
  const ssize_t put = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
  return put < 0 ? -errno : static_cast<int>(put);
}

int flush(const char* path, fuse_file_info*) { return fails("flush", path) ? -EIO : 0; }

int fsync(const char* path, int, fuse_file_info* file) {
  if (fails("fsync", path)) return -EIO;
  return result(::fsync(static_cast<int>(file->fh)));
}

int release(const char*, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int rename(const char* from, const char* to, unsigned flags) {
  if (flags != 0) return -EINVAL;
  return result(::rename(real(from).c_str(), real(to).c_str()));
}

int unlink(const char* path) { return result(::unlink(real(path).c_str())); }

int link(const char* from, const char* to) {
  return result(::link(real(from).c_str(), real(to).c_str()));
}

int chmod(const char* path, mode_t mode, fuse_file_info*) {
  return result(::chmod(real(path).c_str(), mode));
}

int chown(const char* path, uid_t owner, gid_t group, fuse_file_info*) {
  return result(::lchown(real(path).c_str(), owner, group));
}

int truncate(const char* path, off_t size, fuse_file_info*) {
  return result(::truncate(real(path).c_str(), size));
}

int utimens(const char* path, const timespec times[2], fuse_file_info*) {
  return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readdir = readdir;
  ops.open = open;
  ops.create = create;
  ops.read = read;
  ops.write = write;
  ops.flush = flush;
  ops.fsync = fsync;
  ops.release = release;
  ops.rename = rename;
  ops.unlink = unlink;
  ops.link = link;
  ops.chmod = chmod;
  ops.chown = chown;
  ops.truncate = truncate;
  ops.utimens = utimens;
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "disarmed") == 0)) return 2;
  backing = argv[1];
  failingOperation = argv[3];
  failingPattern = argv[4];
  armed = argc == 5;
  char program[] = "qzx_faulty_fs";
  char foreground[] = "-f";
  char single[] = "-s";
  char option[] = "-o";
  char options[] = "fsname=qzxfaulty,subtype=qzxfaulty";
  char* fuseArguments[] = {program, foreground, single, option, options, argv[2], nullptr};
  const fuse_operations ops = operations();
  return fuse_main(6, fuseArguments, &ops, nullptr);
}
