// The Windows file calls as the shared file logic relies on them: the errors it reads, the
// identity of a file, the one-run lock, a file held open that may still be replaced, the
// read-only attribute, and what Windows does not offer.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "host/FileCalls.h"
#include "host/HostError.h"
#include "host/windows/AccountNumbers.h"
#include "host/windows/FileMarks.h"
#include "host/windows/PassingFiles.h"
#include "support/TempDir.h"
#include "support/windows/OtherAccount.h"

namespace qzx::host {
namespace {

using test::TempDir;

// Which file it is: the volume and the whole file number.
std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> identityOf(const FileFacts& facts) {
  return {facts.device, facts.inode, facts.inodeHigh};
}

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

// Which file a name leads to: the volume and the file's number on it (128 bits where the volume
// numbers files so, as ReFS does). A rename over a file that is held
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
  EXPECT_EQ(identityOf(heldFacts), identityOf(byName));
  EXPECT_NE(identityOf(heldFacts), identityOf(replacement));
  EXPECT_EQ(heldFacts.device, replacement.device);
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
  EXPECT_EQ(identityOf(after), identityOf(replacement));
  EXPECT_EQ(dir.read("QZX.DAT"), "new");
  EXPECT_EQ(dir.listing(), "QZX.DAT\n");
  const int directory = openOrFail(dir.path().string(), OpenFlags::ReadOnly | OpenFlags::Directory);
  const CallResult flushed = call::fsync(directory);
  EXPECT_TRUE(flushed.ok()) << "the rename's directory flushed: error " << flushed.error;
  EXPECT_TRUE(call::close(directory).ok());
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

// The replacement mark where the volume keeps named streams: set once, read back, gone again,
// and never taken for a stream of the user's that would keep the file from being replaced.
// Elsewhere (Wine) every call answers that it is not offered, and no file of any name appears
// for it beside the file.
TEST_F(WindowsFileCalls, TheReplacementMarkIsANamedStreamWhereTheVolumeKeepsThem) {
  dir.write("QZX.DAT", "x");
  const int old = openOrFail(path("QZX.DAT"), OpenFlags::ReadWrite);
  const int fd = openOrFail(path("QZ000001.N00"), kCreateNew | OpenFlags::ReadWrite);
  const CallResult set = call::setReplacementMark(fd);
  if (!set.ok()) {
    EXPECT_EQ(set.error, EOPNOTSUPP);
    EXPECT_EQ(call::readReplacementMark(fd).error, EOPNOTSUPP);
    EXPECT_EQ(call::removeReplacementMark(fd).error, EOPNOTSUPP);
    EXPECT_TRUE(call::close(fd).ok());
    EXPECT_TRUE(call::close(old).ok());
    EXPECT_EQ(dir.listing(), "QZ000001.N00\nQZX.DAT\n");
    return;
  }
  EXPECT_EQ(call::readReplacementMark(fd).value, 1);
  EXPECT_EQ(call::readReplacementMark(old).value, 0);
  EXPECT_EQ(call::setReplacementMark(fd).error, EEXIST);
  EXPECT_TRUE(call::copyExtendedAttributes(path("QZ000001.N00"), fd, path("QZX.DAT"), old).ok())
      << "the mark is no stream of the user's";
  ASSERT_TRUE(call::removeReplacementMark(fd).ok());
  EXPECT_EQ(call::readReplacementMark(fd).value, 0);
  EXPECT_TRUE(call::removeReplacementMark(fd).ok()) << "no mark, nothing to remove";
  EXPECT_TRUE(call::close(fd).ok());
  EXPECT_TRUE(call::close(old).ok());
  EXPECT_EQ(dir.listing(), "QZ000001.N00\nQZX.DAT\n");
}

HANDLE openForTest(const std::filesystem::path& file, DWORD disposition) {
  return ::CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A passing name a run left when it died with its system is removed by the next run that makes
// a file without a name there, once proven: marked, and its maker gone (its lock free). A look-
// alike without the mark, one whose maker lives, and a passing file's lasting name all stay.
TEST_F(WindowsFileCalls, APassingNameLeftBehindGoesOnlyWhenProvenTheProgramsAndItsMakerGone) {
  dir.write("QZ00ABCD.U00", "a user's own");
  dir.write("QZ00ABCD.U01", "left");
  dir.write("QZ00ABCD.U02", "made by a live run");
  const HANDLE left = openForTest(dir / "QZ00ABCD.U01", OPEN_EXISTING);
  const HANDLE living = openForTest(dir / "QZ00ABCD.U02", OPEN_EXISTING);
  ASSERT_NE(left, INVALID_HANDLE_VALUE);
  ASSERT_NE(living, INVALID_HANDLE_VALUE);
  const CallResult marked = setMark(left, kPassingMark);
  if (!marked.ok()) {
    ::CloseHandle(left);
    ::CloseHandle(living);
    const int fd =
        openOrFail(dir.path().string(), OpenFlags::UnnamedInDirectory | OpenFlags::WriteOnly);
    EXPECT_TRUE(call::close(fd).ok());
    EXPECT_EQ(dir.listing(), "QZ00ABCD.U00\nQZ00ABCD.U01\nQZ00ABCD.U02\n")
        << "without marks, nothing is proven";
    GTEST_SKIP() << "the volume keeps no named streams (error " << marked.error << ")";
  }
  ASSERT_TRUE(::CreateHardLinkW((dir / "QZX.DAT").wstring().c_str(),
                                (dir / "QZ00ABCD.U01").wstring().c_str(), nullptr));
  ::CloseHandle(left);
  markAsPassing(living);

  const int fd =
      openOrFail(dir.path().string(), OpenFlags::UnnamedInDirectory | OpenFlags::WriteOnly);
  ASSERT_TRUE(call::linkat(fd, path("NEW.DAT")).ok());
  ASSERT_TRUE(call::close(fd).ok());
  ::CloseHandle(living);
  EXPECT_EQ(dir.listing(), "NEW.DAT\nQZ00ABCD.U00\nQZ00ABCD.U02\nQZX.DAT\n");
  EXPECT_EQ(dir.read("QZX.DAT"), "left");
  const HANDLE lasting = openForTest(dir / "QZX.DAT", OPEN_EXISTING);
  ASSERT_NE(lasting, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readMark(lasting, kPassingMark).value, 0) << "the file that stays is the user's";
  ::CloseHandle(lasting);
  const HANDLE kept = openForTest(dir / "NEW.DAT", OPEN_EXISTING);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readMark(kept, kPassingMark).value, 0) << "the lasting name's file carries no mark";
  ::CloseHandle(kept);
}

// Each SID its own number, the same each time; the two accounts that may do anything with any
// file are 0, as root is; an owner nobody could read matches nothing, not even itself.
TEST(AccountNumbers, OneNumberPerAccountAndRootForAdministratorsAndSystem) {
  const auto numberOf = [](const wchar_t* text) {
    PSID sid = nullptr;
    EXPECT_TRUE(::ConvertStringSidToSidW(text, &sid)) << "SID " << text;
    const std::uint32_t number = accountNumber(sid);
    ::LocalFree(sid);
    return number;
  };
  EXPECT_EQ(numberOf(L"S-1-5-32-544"), 0u);  // Administrators
  EXPECT_EQ(numberOf(L"S-1-5-18"), 0u);      // SYSTEM
  const std::uint32_t one = numberOf(L"S-1-5-21-11-22-33-1001");
  const std::uint32_t other = numberOf(L"S-1-5-21-11-22-33-1002");
  const std::uint32_t otherDomain = numberOf(L"S-1-5-21-11-22-34-1001");
  EXPECT_NE(one, 0u);
  EXPECT_NE(one, other);
  EXPECT_NE(one, otherDomain);
  EXPECT_NE(other, otherDomain);
  EXPECT_EQ(numberOf(L"S-1-5-21-11-22-33-1001"), one);
  EXPECT_EQ(numberOf(L"S-1-5-32-545"), numberOf(L"S-1-5-32-545"));  // Users: no root
  EXPECT_NE(numberOf(L"S-1-5-32-545"), 0u);
  EXPECT_NE(accountNumber(nullptr), accountNumber(nullptr));
  EXPECT_NE(unknownAccount(), unknownAccount());
}

// Owners are the files' own, in the numbers the run compares: the run's files are its own
// through every way of looking, another account's are neither its own nor root's.
TEST_F(WindowsFileCalls, OwnersTellTheRunsFilesFromAnotherAccounts) {
  dir.write("MINE.DAT", "x");
  dir.write("THEIRS.DAT", "x");
  const int fd = openOrFail(path("NEW.DAT"), kCreateNew | OpenFlags::WriteOnly);
  FileFacts made;
  FileFacts byName;
  ASSERT_TRUE(call::fstat(fd, made).ok());
  ASSERT_TRUE(call::lstat(path("MINE.DAT"), byName).ok());
  EXPECT_EQ(made.owner, call::effectiveUser());
  EXPECT_EQ(byName.owner, call::effectiveUser());
  EXPECT_EQ(byName.group, made.group);
  EXPECT_FALSE(call::fchown(fd, 0, 0).ok()) << "owners are never given";
  EXPECT_TRUE(call::close(fd).ok());

  if (!test::givenToAnotherAccountUnderWine(dir / "THEIRS.DAT")) {
    GTEST_SKIP() << "no other account to give a file to";
  }
  FileFacts theirs;
  ASSERT_TRUE(call::stat(path("THEIRS.DAT"), theirs).ok());
  EXPECT_NE(theirs.owner, call::effectiveUser());
  EXPECT_NE(theirs.owner, 0u);
  FileFacts again;
  ASSERT_TRUE(call::stat(path("THEIRS.DAT"), again).ok());
  EXPECT_EQ(again.owner, theirs.owner);
}

// A file's access list as SDDL: "P" where it is protected from its directory's, then its
// entries in order ("ID" marks one inherited).
std::string accessText(const std::filesystem::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(file.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  wchar_t* text = nullptr;
  std::wstring wide;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    wide = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  const std::size_t entries = std::min(wide.find(L'('), wide.size());
  const bool shielded = wide.substr(0, entries).find(L'P') != std::wstring::npos;
  return (shielded ? "P" : "") + std::filesystem::path(wide.substr(entries)).string();
}

bool setAccess(const std::filesystem::path& file, const wchar_t* sddl, bool shielded) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted);
  std::wstring name = file.wstring();
  const DWORD error = ::SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION |
          (shielded ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
      nullptr, nullptr, access, nullptr);
  ::LocalFree(descriptor);
  return error == ERROR_SUCCESS;
}

struct AccessCase {
  const char* what;
  void (*setUp)(const TempDir& dir);  // makes QZX.DAT
};

// A new file is given the old one's rights only where it then has the very same list; anything
// else is refused (and the file rewritten in place). A file moved in keeps the entries inherited
// where it was made, which a new file here does not get: on a volume that keeps inheritance,
// that is a refusal even where every entry is inherited.
TEST_F(WindowsFileCalls, ANewFileGetsTheOldOnesAccessListOrIsRefused) {
  const AccessCase cases[] = {
      {"as the directory gives", [](const TempDir& d) { d.write("QZX.DAT", "x"); }},
      {"an entry of its own",
       [](const TempDir& d) {
         d.write("QZX.DAT", "x");
         setAccess(d / "QZX.DAT", L"D:(A;;FR;;;BU)", false);
       }},
      {"protected, owner only",
       [](const TempDir& d) {
         d.write("QZX.DAT", "x");
         setAccess(d / "QZX.DAT", L"D:(A;;FA;;;OW)(A;;FA;;;SY)", true);
       }},
      {"moved in from a folder that hands down another entry",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "ELSEWHERE");
         setAccess(d / "ELSEWHERE", L"D:(A;OICI;FA;;;BU)", false);
         d.write("ELSEWHERE/QZX.DAT", "x");
         ::MoveFileW((d / "ELSEWHERE" / "QZX.DAT").wstring().c_str(),
                     (d / "QZX.DAT").wstring().c_str());
       }},
  };
  for (const AccessCase& row : cases) {
    SCOPED_TRACE(row.what);
    TempDir here;
    row.setUp(here);
    const std::string oldPath = here.path().string() + "/QZX.DAT";
    const std::string newPath = here.path().string() + "/QZ000001.N00";
    const int old = openOrFail(oldPath, OpenFlags::ReadOnly);
    const int made = openOrFail(newPath, kCreateNew | OpenFlags::WriteOnly);
    const CallResult copied = call::copyPermissions(oldPath, old, newPath, made);
    EXPECT_TRUE(call::close(made).ok());
    EXPECT_TRUE(call::close(old).ok());
    const std::string oldList = accessText(here / "QZX.DAT");
    if (copied.ok()) {
      EXPECT_EQ(accessText(here / "QZ000001.N00"), oldList);
    } else {
      EXPECT_EQ(copied.error, ENOTSUP);
    }
    const bool keptInheritance = oldList.find(";ID;") != std::string::npos;
    if (std::string_view(row.what).starts_with("moved") && keptInheritance) {
      EXPECT_FALSE(copied.ok()) << oldList;
    }
  }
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
