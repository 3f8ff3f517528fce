#pragma once
// Why a test cannot have what it needs of the machine (root, a loop device, /dev/fuse, a
// tool), and whether the machine has it all the same. A test skips, saying why, where the
// machine lacks it; under CI (CI=true), where the machine has it and it still could not be
// used, the test fails instead, so that a broken set-up is not taken for a missing one.
#include <gtest/gtest.h>

#include <string>

namespace qzx::test {

struct Unavailable {
  std::string why;            // empty: available
  bool machineHasIt = false;  // the machine has it, yet it could not be used
  explicit operator bool() const { return !why.empty(); }
};

bool underCi();

}  // namespace qzx::test

// For SetUp or a test's body: skips or fails, as above, and leaves the function.
#define QZX_SKIP_IF_UNAVAILABLE(unavailable)                                                \
  do {                                                                                      \
    if (const ::qzx::test::Unavailable& qzx_unavailable = (unavailable); qzx_unavailable) { \
      if (qzx_unavailable.machineHasIt && ::qzx::test::underCi()) {                         \
        FAIL() << "under CI, with the machine able: " << qzx_unavailable.why;               \
      }                                                                                     \
      GTEST_SKIP() << qzx_unavailable.why;                                                  \
    }                                                                                       \
  } while (false)
