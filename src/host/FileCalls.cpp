#include "host/FileCalls.h"

#include <cerrno>

namespace qzx::host {
namespace {

// Only the address is kept, so a table given to useFileCalls must outlive its use here.
const FileCalls* active = nullptr;  // nullptr: the host's own

}  // namespace

const FileCalls& fileCalls() { return active != nullptr ? *active : hostFileCalls(); }

// Returns the table that was in use until now, so that a caller can put it back by passing it in
// again. It is looked up before active changes; the other way round, calls itself would be
// returned.
const FileCalls& useFileCalls(const FileCalls& calls) {
  const FileCalls& replaced = fileCalls();
  active = &calls;
  return replaced;
}

namespace call {

CallResult open(const std::string& path, OpenFlags flags, std::uint32_t mode) {
  return retried([&] { return fileCalls().open(path, flags, mode); });
}

CallResult write(int fd, Bytes bytes) {
  return retried([&] { return fileCalls().write(fd, bytes); });
}

CallResult pwrite(int fd, Bytes bytes, std::uint64_t offset) {
  return retried([&] { return fileCalls().pwrite(fd, bytes, offset); });
}

CallResult ftruncate(int fd, std::uint64_t length) {
  return retried([&] { return fileCalls().ftruncate(fd, length); });
}

CallResult seekToEnd(int fd) {
  return retried([&] { return fileCalls().seekToEnd(fd); });
}

CallResult fsync(int fd) {
  return retried([&] { return fileCalls().fsync(fd); });
}

CallResult stat(const std::string& path, FileFacts& facts) {
  return retried([&] { return fileCalls().stat(path, facts); });
}

CallResult lstat(const std::string& path, FileFacts& facts) {
  return retried([&] { return fileCalls().lstat(path, facts); });
}

CallResult fstat(int fd, FileFacts& facts) {
  return retried([&] { return fileCalls().fstat(fd, facts); });
}

CallResult readlink(const std::string& path, std::string& target) {
  return retried([&] { return fileCalls().readlink(path, target); });
}

CallResult fullPath(const std::string& path, std::string& full) {
  return retried([&] { return fileCalls().fullPath(path, full); });
}

CallResult rename(const std::string& from, const std::string& to) {
  return retried([&] { return fileCalls().rename(from, to); });
}

CallResult unlink(const std::string& path) {
  return retried([&] { return fileCalls().unlink(path); });
}

CallResult linkat(int fd, const std::string& newPath) {
  return retried([&] { return fileCalls().linkat(fd, newPath); });
}

// Not wrapped in retried: the answer is a plain string, with no CallResult to judge an attempt by.
std::string descriptorEntry(int fd) { return fileCalls().descriptorEntry(fd); }

CallResult mkdir(const std::string& path, std::uint32_t mode) {
  return retried([&] { return fileCalls().mkdir(path, mode); });
}

// Linux releases the descriptor even when close reports EINTR; a retry could close a
// descriptor that another open has reused meanwhile.
CallResult close(int fd) {
  const CallResult result = fileCalls().close(fd);
  // An interrupted close is answered with a default CallResult instead of the error; every other
  // result passes through unchanged.
  return result.error == EINTR ? CallResult{} : result;
}

CallResult fchmod(int fd, std::uint32_t permissions) {
  return retried([&] { return fileCalls().fchmod(fd, permissions); });
}

CallResult fchown(int fd, std::uint32_t owner, std::uint32_t group) {
  return retried([&] { return fileCalls().fchown(fd, owner, group); });
}

CallResult listDirectory(const std::string& path, std::vector<std::string>& names) {
  return retried([&] {
    // Cleared inside the lambda, so that names listed by a broken-off attempt do not appear twice.
    // What the caller had in names is lost too, even if the listing fails.
    names.clear();
    return fileCalls().listDirectory(path, names);
  });
}

CallResult lock(int fd, LockKind kind) {
  return retried([&] { return fileCalls().lock(fd, kind); });
}

CallResult duplicate(int fd) {
  return retried([&] { return fileCalls().duplicate(fd); });
}

CallResult setReplacementMark(int fd) {
  return retried([&] { return fileCalls().setReplacementMark(fd); });
}

CallResult readReplacementMark(int fd) {
  return retried([&] { return fileCalls().readReplacementMark(fd); });
}

CallResult removeReplacementMark(int fd) {
  return retried([&] { return fileCalls().removeReplacementMark(fd); });
}

// The source pair comes first, then the destination pair; both have the same types, so swapped
// pairs would still compile.
CallResult copyPermissions(const std::string& fromPath, int from, const std::string& toPath,
                           int to) {
  return retried([&] { return fileCalls().copyPermissions(fromPath, from, toPath, to); });
}

CallResult copyExtendedAttributes(const std::string& fromPath, int from, const std::string& toPath,
                                  int to) {
  return retried([&] { return fileCalls().copyExtendedAttributes(fromPath, from, toPath, to); });
}

std::uint32_t effectiveUser() { return fileCalls().effectiveUser(); }

std::uint32_t processId() { return fileCalls().processId(); }

}  // namespace call

}  // namespace qzx::host
