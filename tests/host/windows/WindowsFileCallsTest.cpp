// The Windows file calls as the shared file logic relies on them: the errors it reads, the
// identity of a file, the one-run lock, a file held open that may still be replaced, the
// read-only attribute, and what Windows does not offer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/FileCalls.h"
#include "host/HostError.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

using test::TempDir;

constexpr OpenFlags kCreateNew = OpenFlags::Create | OpenFlags::Exclusive | OpenFlags::NoFollow;

int openOrFail(const std::string& path, OpenFlags flags) {
  const CallResult opened = call::open(path, flags, 0666);
  EXPECT_TRUE(opened.ok()) << path << ": error " << opened.error;
  return static_cast<int>(opened.value);
}

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

std::string readAll(int fd) {
  std::string text;
  std::vector<Byte> block(64);
  for (;;) {
    const CallResult got = call::read(fd, block);
    if (!got.ok() || got.value == 0) return text;
    text.append(block.begin(), block.begin() + got.value);
  }
}

class WindowsFileCalls : public ::testing::Test {
 protected:
  // Joined as bytes: a path made from a narrow string would take them in the ANSI code page.
  std::string path(std::string_view name) const {
    return dir.path().string() + "/" + std::string(name);
  }
  TempDir dir;
};

TEST_F(WindowsFileCalls, OpeningGivesTheErrorOfWhatIsMissingOrTaken) {
  dir.write("TAKEN.DAT", "x");
  EXPECT_EQ(call::open(path("MISSING.DAT"), OpenFlags::ReadOnly).error, ENOENT);
  EXPECT_EQ(call::open(path("NODIR/QZX.DAT"), OpenFlags::ReadOnly).error, ENOTDIR);
  EXPECT_EQ(call::open(path("TAKEN.DAT"), kCreateNew | OpenFlags::WriteOnly, 0666).error, EEXIST);
}

// Transfers at an offset leave the position alone; the cut moves nothing either.
TEST_F(WindowsFileCalls, TransfersAtAnOffsetKeepThePosition) {
  const int fd = openOrFail(path("F.DAT"), kCreateNew | OpenFlags::ReadWrite);
  ASSERT_EQ(call::write(fd, bytesOf("abcdef")).value, 6);
  ASSERT_EQ(call::pwrite(fd, bytesOf("XY"), 1).value, 2);
  ASSERT_EQ(call::write(fd, bytesOf("gh")).value, 2);
  std::vector<Byte> two(2);
  ASSERT_EQ(call::readAt(fd, two, 6).value, 2);
  EXPECT_EQ(std::string(two.begin(), two.end()), "gh");
  ASSERT_TRUE(call::ftruncate(fd, 7).ok());
  EXPECT_EQ(call::seekToEnd(fd).value, 7);
  ASSERT_TRUE(call::fsync(fd).ok());
  ASSERT_TRUE(call::close(fd).ok());
  EXPECT_EQ(dir.read("F.DAT"), "aXYdefg");
}

// Which file a name leads to: the volume and the file index. A rename over a file that is held
// open is refused as access denied, as Windows refuses it to a file open anywhere, so the
// replacement path gives way to the rewrite in place; once the file is closed, the name then
// leads to the new file.
TEST_F(WindowsFileCalls, IdentityFollowsTheFileThroughARename) {
  dir.write("QZX.DAT", "old");
  dir.write("NEW.TMP", "new");
  const int held = openOrFail(path("QZX.DAT"), OpenFlags::ReadWrite);
  ASSERT_TRUE(call::lock(held, LockKind::Exclusive).ok());
  FileFacts heldFacts;
  FileFacts byName;
  FileFacts replacement;
  ASSERT_TRUE(call::fstat(held, heldFacts).ok());
  ASSERT_TRUE(call::stat(path("QZX.DAT"), byName).ok());
  ASSERT_TRUE(call::stat(path("NEW.TMP"), replacement).ok());
  EXPECT_EQ(heldFacts.device, byName.device);
  EXPECT_EQ(heldFacts.inode, byName.inode);
  EXPECT_NE(heldFacts.inode, replacement.inode);
  EXPECT_EQ(heldFacts.links, 1u);
  EXPECT_EQ(heldFacts.size, 3u);
  EXPECT_EQ(heldFacts.kind, FileKind::Regular);

  const CallResult refused = call::rename(path("NEW.TMP"), path("QZX.DAT"));
  EXPECT_EQ(refused.error, EACCES);
  EXPECT_EQ(dir.read("QZX.DAT"), "old");
  ASSERT_TRUE(call::close(held).ok());
  const CallResult renamed = call::rename(path("NEW.TMP"), path("QZX.DAT"));
  ASSERT_TRUE(renamed.ok()) << "error " << renamed.error;
  FileFacts after;
  ASSERT_TRUE(call::stat(path("QZX.DAT"), after).ok());
  EXPECT_EQ(after.inode, replacement.inode);
  EXPECT_EQ(dir.read("QZX.DAT"), "new");
  EXPECT_EQ(dir.listing(), "QZX.DAT\n");
}

// The lock keeps a second run away, lives as long as any descriptor of the open file, and
// leaves the data readable and writable through this run's other descriptors.
TEST_F(WindowsFileCalls, TheLockKeepsOtherOpenersOutButNotFromTheBytes) {
  dir.write("QZX.DAT", "0123456789");
  const int first = openOrFail(path("QZX.DAT"), OpenFlags::ReadWrite);
  ASSERT_TRUE(call::lock(first, LockKind::Exclusive).ok());
  const int second = openOrFail(path("QZX.DAT"), OpenFlags::ReadWrite);
  EXPECT_EQ(call::lock(second, LockKind::Shared).error, EAGAIN);
  EXPECT_EQ(call::lock(second, LockKind::Exclusive).error, EAGAIN);
  EXPECT_EQ(hostErrorClass(HostOp::Open, call::lock(second, LockKind::Shared).error),
            HostErrorClass::SharingViolation);
  EXPECT_EQ(readAll(second), "0123456789");
  EXPECT_EQ(call::pwrite(second, bytesOf("AB"), 0).value, 2);

  const CallResult copy = call::duplicate(first);
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(call::close(first).ok());
  EXPECT_EQ(call::lock(second, LockKind::Shared).error, EAGAIN) << "the duplicate holds it";
  ASSERT_TRUE(call::close(static_cast<int>(copy.value)).ok());
  EXPECT_TRUE(call::lock(second, LockKind::Shared).ok()) << "gone with the last descriptor";
  EXPECT_TRUE(call::close(second).ok());
  EXPECT_EQ(dir.read("QZX.DAT"), "AB23456789");
}

// Another program that opened the file without sharing it: a sharing violation, error 70,
// while the file's facts can still be read.
TEST_F(WindowsFileCalls, AFileOpenedWithoutSharingIsASharingViolation) {
  dir.write("QZX.DAT", "x");
  const std::wstring wide = (dir / "QZX.DAT").wstring();
  const HANDLE exclusive = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  const CallResult opened = call::open(path("QZX.DAT"), OpenFlags::ReadOnly);
  EXPECT_EQ(hostErrorClass(HostOp::Open, opened.error), HostErrorClass::SharingViolation)
      << "error " << opened.error;
  FileFacts facts;
  EXPECT_TRUE(call::stat(path("QZX.DAT"), facts).ok());
  ::CloseHandle(exclusive);
}

TEST_F(WindowsFileCalls, TheReadOnlyAttributeIsTheWritePermission) {
  dir.write("QZX.DAT", "x");
  const int fd = openOrFail(path("QZX.DAT"), OpenFlags::ReadWrite);
  ASSERT_TRUE(call::fchmod(fd, 0444).ok());
  FileFacts facts;
  ASSERT_TRUE(call::stat(path("QZX.DAT"), facts).ok());
  EXPECT_EQ(facts.permissions & 0222, 0u);
  ASSERT_TRUE(call::fchmod(fd, 0644).ok());
  ASSERT_TRUE(call::stat(path("QZX.DAT"), facts).ok());
  EXPECT_NE(facts.permissions & 0200, 0u);
  EXPECT_TRUE(call::close(fd).ok());
}

// A discarded replacement is removed while its lock's descriptor is still open.
TEST_F(WindowsFileCalls, AFileHeldOpenCanBeRemoved) {
  const int fd = openOrFail(path("QZ000001.N00"), kCreateNew | OpenFlags::WriteOnly);
  const CallResult lockCopy = call::duplicate(fd);
  ASSERT_TRUE(call::lock(static_cast<int>(lockCopy.value), LockKind::Exclusive).ok());
  ASSERT_TRUE(call::close(fd).ok());
  EXPECT_TRUE(call::unlink(path("QZ000001.N00")).ok());
  EXPECT_TRUE(call::close(static_cast<int>(lockCopy.value)).ok());
  EXPECT_EQ(dir.listing(), "");
}

TEST_F(WindowsFileCalls, DirectoryListingGivesNamesAsUtf8) {
  dir.write("QZX.DAT", "");
  const std::string accented = "\xC3\xA9T\xC3\xA9.DAT";  // "été.DAT"
  const int fd = openOrFail(path(accented), kCreateNew | OpenFlags::WriteOnly);
  ASSERT_TRUE(call::close(fd).ok());
  std::vector<std::string> names;
  ASSERT_TRUE(call::listDirectory(dir.path().string(), names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QZX.DAT", accented}));
  EXPECT_EQ(call::listDirectory(path("NODIR"), names).error, ENOTDIR);
}

// An unnamed file is written without a name that lasts: it goes with its last descriptor
// unless it is named, and naming it never takes another file's name.
TEST_F(WindowsFileCalls, AnUnnamedFileAppearsWholeUnderItsNameOrNotAtAll) {
  dir.write("TAKEN.DAT", "taken");
  const auto unnamed = [&] {
    return openOrFail(dir.path().string(), OpenFlags::UnnamedInDirectory | OpenFlags::WriteOnly);
  };
  const int dropped = unnamed();
  ASSERT_EQ(call::write(dropped, bytesOf("dropped")).value, 7);
  ASSERT_TRUE(call::close(dropped).ok());
  EXPECT_EQ(dir.listing(), "TAKEN.DAT\n");

  const int kept = unnamed();
  const CallResult lockCopy = call::duplicate(kept);
  ASSERT_TRUE(call::lock(static_cast<int>(lockCopy.value), LockKind::Exclusive).ok());
  ASSERT_EQ(call::write(kept, bytesOf("abc")).value, 3);
  FileFacts facts;
  ASSERT_TRUE(call::lstat(call::descriptorEntry(kept), facts).ok());
  EXPECT_EQ(facts.size, 3u);
  EXPECT_EQ(call::linkat(kept, path("TAKEN.DAT")).error, EEXIST);
  EXPECT_EQ(dir.read("TAKEN.DAT"), "taken");
  ASSERT_TRUE(call::linkat(kept, path("NEW.DAT")).ok());
  ASSERT_TRUE(call::close(kept).ok());
  ASSERT_TRUE(call::close(static_cast<int>(lockCopy.value)).ok());
  EXPECT_EQ(dir.read("NEW.DAT"), "abc");
  EXPECT_EQ(dir.listing(), "NEW.DAT\nTAKEN.DAT\n");

  const int named = openOrFail(path("F.DAT"), kCreateNew | OpenFlags::WriteOnly);
  EXPECT_EQ(call::linkat(named, path("G.DAT")).error, EOPNOTSUPP);
  EXPECT_TRUE(call::close(named).ok());
}

// What Windows does not offer answers so that the logic above takes its fallback.
TEST_F(WindowsFileCalls, NoMarksNoOwners) {
  const int fd = openOrFail(path("F.DAT"), kCreateNew | OpenFlags::WriteOnly);
  EXPECT_FALSE(call::setReplacementMark(fd).ok());
  EXPECT_FALSE(call::readReplacementMark(fd).ok());
  EXPECT_FALSE(call::fchown(fd, 0, 0).ok());
  FileFacts facts;
  ASSERT_TRUE(call::fstat(fd, facts).ok());
  EXPECT_EQ(facts.owner, 0u);
  EXPECT_EQ(facts.group, 0u);
  EXPECT_TRUE(call::close(fd).ok());
}

// A new file beside the old one can be given everything the old one carries that is not its
// contents: its access rights and its attributes.
TEST_F(WindowsFileCalls, ANewFileBesideGetsTheOldOnesRightsAndAttributes) {
  dir.write("QZX.DAT", "x");
  const std::wstring wide = (dir / "QZX.DAT").wstring();
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const int old = openOrFail(path("QZX.DAT"), OpenFlags::ReadWrite);
  const int made = openOrFail(path("QZ000001.N00"), kCreateNew | OpenFlags::WriteOnly);
  const CallResult rights = call::copyPermissions(path("QZX.DAT"), old, path("QZ000001.N00"), made);
  EXPECT_TRUE(rights.ok()) << "error " << rights.error;
  const CallResult attributes =
      call::copyExtendedAttributes(path("QZX.DAT"), old, path("QZ000001.N00"), made);
  EXPECT_TRUE(attributes.ok()) << "error " << attributes.error;
  EXPECT_TRUE(call::close(made).ok());
  EXPECT_TRUE(call::close(old).ok());
  const DWORD given = ::GetFileAttributesW((dir / "QZ000001.N00").wstring().c_str());
  EXPECT_NE(given & FILE_ATTRIBUTE_HIDDEN, 0u);
}

}  // namespace
}  // namespace qzx::host
