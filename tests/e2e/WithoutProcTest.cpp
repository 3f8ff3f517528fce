// A run where /proc is not mounted (a bare chroot, a minimal container): the unnamed new files
// cannot be linked to their names through /proc, and the run still converts both files, by
// replacement and in place, as root and as an ordinary user, leaving nothing behind.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/Unavailable.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

constexpr unsigned kUser = 2001;

// An empty tmpfs over /proc in a mount namespace of the run's own; the rest of the command
// line follows: the program, for an ordinary user under setpriv.
const char* const kHideProc =
    "mount -t tmpfs -o size=16k none /proc && test ! -e /proc/self && exec \"$@\"";

std::vector<std::string> withoutProc(const std::vector<std::string>& under) {
  std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                      kHideProc,          "sh"};
  command.insert(command.end(), under.begin(), under.end());
  return command;
}

test::Unavailable procCannotBeHidden() {
  if (test::Unavailable notRoot = test::withoutRoot("hiding /proc needs root")) return notRoot;
  const std::string probe = std::string("/usr/bin/unshare --mount /bin/sh -c '") + kHideProc +
                            "' sh /bin/true >/dev/null 2>&1";
  if (std::system(probe.c_str()) == 0) return {};
  return {"no mount namespace with /proc hidden can be made here",
          test::hasCapability(CAP_SYS_ADMIN)};
}

struct Case {
  const char* label;
  bool hardLinked;                // written in place behind a rollback copy
  std::vector<std::string> user;  // empty: as root
};

TEST(WithoutProc, BothFilesAreConvertedAndNothingIsLeft) {
  QZX_SKIP_IF_UNAVAILABLE(procCannotBeHidden());
  const std::string id = std::to_string(kUser);
  const std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                           "--clear-groups", "--"};
  for (const Case& c : {Case{"replaced, as root", false, {}}, Case{"in place, as root", true, {}},
                        Case{"replaced, as an ordinary user", false, asUser},
                        Case{"in place, as an ordinary user", true, asUser}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TempDir state;
    test::putVersion10Examples(dir);
    if (c.hardLinked) {
      for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
        std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
      }
    }
    if (!c.user.empty()) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ASSERT_EQ(::chown(entry.path().c_str(), kUser, kUser), 0);
      }
      ASSERT_EQ(::chown(dir.path().c_str(), kUser, kUser), 0);
      ASSERT_EQ(::chown(state.path().c_str(), kUser, kUser), 0);
    }
    const std::string listing = dir.listing();

    const test::RunResult result =
        test::runRedirected({.arguments = {},
                             .standardInput = "x",
                             .directory = dir.path(),
                             .environment = {"XDG_STATE_HOME=" + state.path().string()},
                             .runUnder = withoutProc(c.user)});

    EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)), hex(test::success()))
        << result.standardError;
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile("version-1.1", "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(test::exampleFile("version-1.1", "PROGRAMS.DAT")));
    if (c.hardLinked) {
      EXPECT_EQ(hex(dir.read("LINK.QZX.DAT")), hex(dir.read("QZX.DAT")));
      EXPECT_EQ(hex(dir.read("LINK.PROGRAMS.DAT")), hex(dir.read("PROGRAMS.DAT")));
    }
    EXPECT_EQ(dir.listing(), listing) << "no new file or rollback copy left";
    if (std::filesystem::exists(state / "qzxcnvt")) {
      EXPECT_TRUE(std::filesystem::is_empty(state / "qzxcnvt")) << "no rollback copy left";
    }
  }
}

}  // namespace
}  // namespace qzx
