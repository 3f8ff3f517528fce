#include "host/DirectoryFlush.h"

#include "host/FileCalls.h"

namespace qzx::host {

HostErrorClass flushDirectory(const std::string& directory) {
  const CallResult opened = call::open(directory, OpenFlags::ReadOnly | OpenFlags::Directory);
  if (!opened.ok()) return HostErrorClass::None;
  const int fd = static_cast<int>(opened.value);
  const CallResult synced = call::fsync(fd);
  call::close(fd);
  const HostErrorClass error = hostErrorClass(HostOp::Sync, synced.error);
  if (error == HostErrorClass::AccessDenied || error == HostErrorClass::Other) {
    return HostErrorClass::None;
  }
  return error;
}

}  // namespace qzx::host
