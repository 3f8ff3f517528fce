// A converted file is the same file as before: its owner, group, permission bits, ACL
// entries, extended attributes and links are all kept, for root and for ordinary users of
// the file's group (setpriv), and the run converts it; where a new file could not keep them
// (another owner, a second link) or could not be put in the file's place (a read-only or
// sticky directory, a bind-mounted file), the file is written in place.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>

#include "e2e/RedirectedRunTexts.h"
#include "support/FileSystemFaults.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/Unavailable.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

constexpr unsigned kOwner = 2000;
constexpr unsigned kGroupMember = 2001;  // in the group, not the owner
constexpr unsigned kGroup = 3000;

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

std::vector<std::string> asUser(unsigned user) {
  const std::string id = std::to_string(user);
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
          "--groups=" + std::to_string(kGroup), "--"};
}

TEST(FileIdentity, OwnerGroupModeAclAndAttributesAreKept) {
  QZX_SKIP_IF_UNAVAILABLE(test::withoutRoot("giving files to other users needs root"));
  if (!succeeds("command -v setfacl >/dev/null && command -v setfattr >/dev/null")) {
    QZX_SKIP_IF_UNAVAILABLE(test::Unavailable{"the acl and attr tools are not installed"});
  }
  for (const Runner& runner :
       {Runner{"root", {}}, Runner{"the owner, in the file's group", asUser(kOwner)},
        Runner{"a user of the file's group", asUser(kGroupMember)}}) {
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
        // A skip everywhere: a file system's own lack.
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
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile("version-1.1", "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(test::exampleFile("version-1.1", "PROGRAMS.DAT")));
    EXPECT_EQ(identityOf(dir / "QZX.DAT"), settingsBefore);
    EXPECT_EQ(identityOf(dir / "PROGRAMS.DAT"), listBefore);
    EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
  }
}

// Where the file stands decides whether a new file could take its place: here none can.
struct Place {
  const char* label;
  std::function<std::string(const TempDir&, test::ScopedMount&)> make;  // why not, or ""
  std::vector<std::string> runUnder;
};

TEST(FileIdentity, WhereNoNewFileCanTakeItsPlaceTheFileIsWrittenInPlace) {
  QZX_SKIP_IF_UNAVAILABLE(test::withoutRoot("needs root to set the places up"));
  const Place places[] = {
      {"a second hard link",
       [](const TempDir& dir, test::ScopedMount&) {
         for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
           std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
         }
         return std::string{};
       },
       {}},
      {"a read-only directory",
       [](const TempDir& dir, test::ScopedMount&) {
         return std::string(::chmod(dir.path().c_str(), 0555) == 0 ? "" : "chmod");
       },
       asUser(kGroupMember)},
      {"a sticky directory, the files another user's",
       [](const TempDir& dir, test::ScopedMount&) {
         return std::string(::chmod(dir.path().c_str(), 01777) == 0 ? "" : "chmod");
       },
       asUser(kGroupMember)},
      {"a bind-mounted settings file",
       [](const TempDir& dir, test::ScopedMount& mount) {
         dir.write("elsewhere", test::readFile(dir / "QZX.DAT"));
         return mount.bind(dir / "elsewhere", dir / "QZX.DAT");
       },
       {}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.label);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    test::putVersion10Examples(dir);
    test::ScopedMount mount;
    if (const std::string why = place.make(dir, mount); !why.empty()) {
      // As root every place can be made where the process may mount.
      QZX_SKIP_IF_UNAVAILABLE((test::Unavailable{"cannot set the place up: " + why,
                                                 test::hasCapability(CAP_SYS_ADMIN)}));
    }
    for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
      ASSERT_EQ(::chown((dir / name).c_str(), kOwner, kGroup), 0);
      ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat((dir / "QZX.DAT").c_str(), &before), 0);
    const std::string listing = dir.listing();
    // The rollback copies' place where the directory takes none: the user's state directory.
    TempDir state;
    ASSERT_EQ(::chown(state.path().c_str(), place.runUnder.empty() ? 0 : kGroupMember, kGroup), 0);

    const test::RunResult result =
        test::runRedirected({.arguments = {},
                             .standardInput = "x",
                             .directory = dir.path(),
                             .environment = {"XDG_STATE_HOME=" + state.path().string()},
                             .runUnder = place.runUnder});

    EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)), hex(test::success()))
        << result.standardError;
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile("version-1.1", "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(test::exampleFile("version-1.1", "PROGRAMS.DAT")));
    struct stat after {};
    ASSERT_EQ(::stat((dir / "QZX.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    EXPECT_EQ(after.st_uid, kOwner);
    EXPECT_EQ(after.st_gid, kGroup);
    if (dir.exists("LINK.PROGRAMS.DAT")) {
      EXPECT_EQ(hex(dir.read("LINK.PROGRAMS.DAT")), hex(dir.read("PROGRAMS.DAT")));
      EXPECT_EQ(hex(dir.read("LINK.QZX.DAT")), hex(dir.read("QZX.DAT")));
    }
    if (dir.exists("elsewhere")) {
      EXPECT_EQ(hex(dir.read("elsewhere")), hex(dir.read("QZX.DAT")));
    }
    EXPECT_EQ(dir.listing(), listing) << "no rollback copy or new file left";
    if (std::filesystem::exists(state / "qzxcnvt")) {
      EXPECT_TRUE(std::filesystem::is_empty(state / "qzxcnvt")) << "no rollback copy left";
    }
  }
}

// A name is no proof: files named like the program's own new files and rollback copies, of
// the user, of ended or running processes, beside the data files and in the directory a
// linked data file leads into, are all kept byte for byte.
TEST(FileIdentity, ADirectoryFullOfNamesLikeTheProgramsOwnIsKept) {
  TempDir dir;
  TempDir elsewhere;
  test::putVersion10Examples(dir);
  elsewhere.write("PROGRAMS.DAT", dir.read("PROGRAMS.DAT"));
  std::filesystem::remove(dir / "PROGRAMS.DAT");
  std::filesystem::create_symlink(elsewhere / "PROGRAMS.DAT", dir / "PROGRAMS.DAT");
  const std::vector<std::string> alike{
      "QZ0ABCDE.N00", "QZ000001.N00", "QZ7FFFFE.NFF", "QZFFFFFF.N7C",
      "QZ3F09A2.R00", "QZ000000.R0F", "QZ123456.N00", "QZ12345.N00",
  };
  for (const TempDir* place : {&dir, &elsewhere}) {
    for (const std::string& name : alike) place->write(name, "notes: " + name);
  }
  const std::string before = dir.listing();
  const std::string beforeElsewhere = elsewhere.listing();

  const test::RunResult result =
      test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});

  EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)), hex(test::success()));
  EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile("version-1.1", "QZX.DAT")));
  EXPECT_EQ(hex(elsewhere.read("PROGRAMS.DAT")),
            hex(test::exampleFile("version-1.1", "PROGRAMS.DAT")));
  EXPECT_EQ(dir.listing(), before);
  EXPECT_EQ(elsewhere.listing(), beforeElsewhere);
  for (const TempDir* place : {&dir, &elsewhere}) {
    for (const std::string& name : alike) EXPECT_EQ(place->read(name), "notes: " + name);
  }
}

}  // namespace
}  // namespace qzx
