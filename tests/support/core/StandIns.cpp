// The core build's stand-ins for what the POSIX host takes from the libraries that a machine
// without them lacks (cmake/CoreBuild.cmake):
// - the three calls of libacl and libattr that the file calls make: a file's ACL entries and
//   extended attributes are copied where there are none to copy (the permission bits alone,
//   nothing), and refused as not offered where there are some, so that a replacement never
//   claims to keep what it could not copy, and the write goes in place instead;
// - the ALSA speaker: no such device, as on a machine without a sound card.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include <acl/libacl.h>
#include <attr/libattr.h>

#include "host/posix/Speakers.h"

namespace {

// The ACL entries are extended attributes of these names; copying the permissions carries them.
bool namesAccessEntries(std::string_view name) {
  return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

int refused() {
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace

extern "C" int perm_copy_fd(const char* /*fromPath*/, int from, const char* /*toPath*/, int to,
                            struct error_context* /*context*/) {
  if (::fgetxattr(from, "system.posix_acl_access", nullptr, 0) >= 0) return refused();
  if (errno != ENODATA && errno != EOPNOTSUPP) return -1;
  struct stat facts {};
  if (::fstat(from, &facts) != 0) return -1;
  return ::fchmod(to, facts.st_mode & 0777);
}

extern "C" int attr_copy_check_permissions(const char* name, struct error_context* /*context*/) {
  return namesAccessEntries(name) ? 0 : 1;
}

extern "C" int attr_copy_fd(const char* /*fromPath*/, int from, const char* /*toPath*/, int /*to*/,
                            int (*copied)(const char*, struct error_context*),
                            struct error_context* context) {
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) return errno == EOPNOTSUPP ? 0 : -1;
  std::vector<char> names(static_cast<std::size_t>(size) + 1);
  const ssize_t listed = ::flistxattr(from, names.data(), names.size());
  if (listed < 0) return -1;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string_view name(names.data() + at);
    const bool wanted = copied != nullptr ? copied(name.data(), context) != 0
                                          : attr_copy_check_permissions(name.data(), context) != 0;
    if (wanted) return refused();
    at += name.size() + 1;
  }
  return 0;
}

namespace qzx::host {

std::unique_ptr<Speaker> openAlsaSpeaker() { return nullptr; }

}  // namespace qzx::host
