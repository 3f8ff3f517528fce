#include "support/Unavailable.h"

#include <cstdlib>
#include <string_view>

namespace qzx::test {

bool underCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace qzx::test
