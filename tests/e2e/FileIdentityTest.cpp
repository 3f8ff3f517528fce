// A converted file is the same file as before: its owner, group, permission bits, ACL
// entries and extended attributes are all kept, for root and for an ordinary user of the
// file's group (setpriv), and the run converts it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

constexpr unsigned kOwner = 2000;
constexpr unsigned kGroup = 3000;

std::string example(const char* version, const char* name) {
  return test::readFile(std::string(QZX_SOURCE_DIR "/examples/") + version + "/" + name);
}

std::string outputOf(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> chunk{};
  while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    out.append(chunk.data(), got);
  }
  ::pclose(pipe);
  return out;
}

bool succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

// Everything of a file's identity that a listing shows, with its name left out.
std::string identityOf(const std::filesystem::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  const std::string quoted = "'" + file.string() + "'";
  return "owner " + std::to_string(st.st_uid) + " group " + std::to_string(st.st_gid) + " mode " +
         std::to_string(st.st_mode & 07777) + "\n" + outputOf("getfacl -cp " + quoted + " 2>&1") +
         outputOf("getfattr -d --absolute-names " + quoted + " 2>&1 | tail -n +2");
}

struct Runner {
  const char* label;
  std::vector<std::string> runUnder;  // empty: as root
};

TEST(FileIdentity, OwnerGroupModeAclAndAttributesAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  if (!succeeds("command -v setfacl >/dev/null && command -v setfattr >/dev/null")) {
    GTEST_SKIP() << "the acl and attr tools are not installed";
  }
  const std::string user = std::to_string(kOwner);
  for (const Runner& runner :
       {Runner{"root", {}}, Runner{"the owner, in the file's group",
                                   {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
                                    "--groups=" + std::to_string(kGroup), "--"}}}) {
    SCOPED_TRACE(runner.label);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    test::putVersion10Examples(dir);
    for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
      const std::string quoted = "'" + (dir / name).string() + "'";
      ASSERT_EQ(::chown((dir / name).c_str(), kOwner, kGroup), 0);
      ASSERT_EQ(::chmod((dir / name).c_str(), 0664), 0);
      if (!succeeds("setfacl -m u:1234:rw " + quoted + " && setfattr -n user.note -v kept " +
                    quoted)) {
        GTEST_SKIP() << "this file system takes no ACL or extended attribute";
      }
    }
    const std::string settingsBefore = identityOf(dir / "QZX.DAT");
    const std::string listBefore = identityOf(dir / "PROGRAMS.DAT");
    ASSERT_NE(settingsBefore.find("user:1234:rw-"), std::string::npos) << settingsBefore;
    ASSERT_NE(settingsBefore.find("user.note=\"kept\""), std::string::npos) << settingsBefore;

    const test::RunResult result = test::runRedirected({.arguments = {},
                                                        .standardInput = "x",
                                                        .directory = dir.path(),
                                                        .runUnder = runner.runUnder});

    EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)), hex(test::success()))
        << result.standardError;
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(example("version-1.1", "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(example("version-1.1", "PROGRAMS.DAT")));
    EXPECT_EQ(identityOf(dir / "QZX.DAT"), settingsBefore);
    EXPECT_EQ(identityOf(dir / "PROGRAMS.DAT"), listBefore);
    EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
  }
}

}  // namespace
}  // namespace qzx
