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

// The effective set is the "CapEff:" line of the process's status, a hexadecimal mask.
bool hasCapability(int capability) {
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
