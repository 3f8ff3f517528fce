#include "support/Unavailable.h"

#include <linux/capability.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace qzx::test {

bool underCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

namespace {

// A capability held in a user namespace of a container's own reaches none of the machine's
// mounts or files; only the first namespace maps every user id to itself.
bool inTheFirstUserNamespace() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  return !(map >> inside >> outside >> count) ||
         (inside == 0 && outside == 0 && count == 4294967295ul);
}

}  // namespace

// The effective set is the "CapEff:" line of the process's status, a hexadecimal mask.
bool hasCapability(int capability) {
  if (!inTheFirstUserNamespace()) return false;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    constexpr std::string_view kEffective = "CapEff:";
    if (line.starts_with(kEffective)) {
      const std::uint64_t mask = std::strtoull(line.c_str() + kEffective.size(), nullptr, 16);
      return ((mask >> capability) & 1) != 0;
    }
  }
  return ::geteuid() == 0;  // no /proc: root is taken to hold them all
}

Unavailable withoutRoot(const std::string& why) {
  if (::geteuid() == 0) return {};
  return {why, false};
}

Unavailable mountRefused(const std::string& failure) {
  if (failure.empty()) return {};
  return {"cannot mount here: " + failure, hasCapability(CAP_SYS_ADMIN)};
}

}  // namespace qzx::test
