// The file calls through the Windows API. The logic above them (held files, replacements,
// rewrites in place, rollback copies) is the same as on POSIX hosts; what Windows does not
// offer is answered EOPNOTSUPP or ENOSYS, and that logic takes its fallback:
// - no replacement mark on a volume without named streams (FAT, and every volume under Wine):
//   a replacement that a killed run left behind there is never proved the program's own, so
//   it stays (a name is no proof); elsewhere the mark is a named stream (FileMarks.h);
// - no giving of owners (fchown): a new file has the run's owner, and where the old one had
//   another, the logic above rewrites the file in place.
// Owners and groups are those of each file's security descriptor, as the numbers of
// AccountNumbers.h: the run's own files are told from other accounts' as on POSIX hosts.
//
// An unnamed file is one that Windows deletes when its last handle closes: it is made, deleted
// on close, under a passing name of its own (PassingFiles.h), so that a run killed while it
// writes leaves nothing behind; a run that dies with its system leaves the passing name, which
// a later run proves and removes. Naming it (linkat)
// gives the open file a second name through its handle, never over another file; the passing
// name goes with the last handle, the new one stays. It is reached through its descriptor's
// entry, a name no file can have ("<descriptor 5>"), which only these calls know. A file
// system without links (FAT) refuses the naming, and the logic above makes a named file.
//
// The one-run-at-a-time lock is a byte-range lock (LockFileEx) on one byte far beyond any data
// file's end. Windows' range locks are mandatory: a lock over the data itself would stop this
// run's own second descriptor (a rewrite in place) from writing it.
//
// Every file is opened sharing reading, writing and deletion with other openers, as POSIX
// files are shared: the lock decides which run may convert, and a file held open may still be
// removed or renamed, as a replacement is. A rename over a file that is open Windows refuses
// (access denied), which sends the logic above to the rewrite in place. A program that opened
// the file without sharing makes the open fail with a sharing violation.
#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/ErrorNumbers.h"
#include "host/FileCalls.h"
#include "host/windows/AccountNumbers.h"
#include "host/windows/FileMarks.h"
#include "host/windows/PassingFiles.h"
#include "host/windows/WideNames.h"
#include "host/windows/WindowsErrors.h"

namespace qzx::host {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Far beyond any file the program reads or writes, and below the largest offset that Wine's
// locks on its POSIX host can express.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

// ---- Descriptors: small numbers for the handles the file calls hand out ----

struct OpenHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool directory = false;
  bool unnamed = false;  // deleted with its last handle until linkat names it
  // A file made under a passing name, and its duplicates: the same number on all of them.
  unsigned passingFile = 0;
};

// Main routine only: the tone player makes no file calls.
std::vector<OpenHandle> openHandles;
constexpr int kFirstDescriptor = 3;  // never mistaken for a standard handle

int newDescriptor(OpenHandle open) {
  for (std::size_t slot = 0; slot < openHandles.size(); ++slot) {
    if (openHandles[slot].handle == INVALID_HANDLE_VALUE) {
      openHandles[slot] = open;
      return kFirstDescriptor + static_cast<int>(slot);
    }
  }
  openHandles.push_back(open);
  return kFirstDescriptor + static_cast<int>(openHandles.size() - 1);
}

OpenHandle* handleOf(int fd) {
  if (fd < kFirstDescriptor) return nullptr;
  const auto slot = static_cast<std::size_t>(fd - kFirstDescriptor);
  if (slot >= openHandles.size() || openHandles[slot].handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return &openHandles[slot];
}

constexpr std::string_view kEntryStart = "<descriptor ";
constexpr std::string_view kEntryEnd = ">";

std::string entryOf(int fd) {
  return std::string(kEntryStart) + std::to_string(fd) + std::string(kEntryEnd);
}

// The handle a descriptor's entry names, or nothing for any other path.
const OpenHandle* entryHandle(const std::string& path) {
  if (!path.starts_with(kEntryStart) || !path.ends_with(kEntryEnd)) return nullptr;
  const std::string digits =
      path.substr(kEntryStart.size(), path.size() - kEntryStart.size() - kEntryEnd.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    return nullptr;
  }
  return handleOf(std::stoi(digits));
}

CallResult lastFailure() { return {-1, errorNumberOf(::GetLastError())}; }
CallResult done(std::int64_t value = 0) { return {value, 0}; }
constexpr CallResult kBadDescriptor{-1, EBADF};

template <typename Call>
CallResult onHandle(int fd, Call call) {
  const OpenHandle* open = handleOf(fd);
  return open == nullptr ? kBadDescriptor : call(open->handle);
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// ---- Opening ----

struct OpenRequest {
  DWORD access = 0;
  DWORD disposition = OPEN_EXISTING;
  bool noFollow = false;
  bool directory = false;
  bool unnamed = false;
  bool deleteOnClose = false;
};

OpenRequest requestOf(OpenFlags flags) {
  OpenRequest request;
  if (hasFlag(flags, OpenFlags::WriteOnly)) request.access = GENERIC_WRITE;
  if (hasFlag(flags, OpenFlags::ReadWrite)) request.access = GENERIC_READ | GENERIC_WRITE;
  if (request.access == 0) request.access = GENERIC_READ;
  if (hasFlag(flags, OpenFlags::Create)) {
    request.disposition = hasFlag(flags, OpenFlags::Exclusive) ? CREATE_NEW : OPEN_ALWAYS;
    // The maker of a file may give it the access rights of the file it replaces.
    request.access |= READ_CONTROL | WRITE_DAC;
  }
  request.noFollow = hasFlag(flags, OpenFlags::NoFollow);
  request.directory = hasFlag(flags, OpenFlags::Directory);
  request.unnamed = hasFlag(flags, OpenFlags::UnnamedInDirectory);
  return request;
}

bool isSymbolicLink(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return false;
  }
  return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

// A file created read-only is one without write permission for anyone.
DWORD creationAttributes(std::uint32_t mode) {
  constexpr std::uint32_t kAnyWrite = 0222;
  return (mode & kAnyWrite) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

struct Opened {
  CallResult result;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

Opened openHandle(const std::string& path, const OpenRequest& request, std::uint32_t mode) {
  const std::optional<std::wstring> name = wideName(path);
  if (!name || name->empty()) return {{-1, ENOENT}};
  DWORD flags = creationAttributes(mode);
  if (request.directory) flags |= FILE_FLAG_BACKUP_SEMANTICS;
  if (request.noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  if (request.deleteOnClose) flags |= FILE_FLAG_DELETE_ON_CLOSE;
  const HANDLE handle = ::CreateFileW(name->c_str(), request.access, kShareAll, nullptr,
                                      request.disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {lastFailure()};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  if (request.noFollow && known && isSymbolicLink(handle, info.dwFileAttributes)) {
    ::CloseHandle(handle);
    return {{-1, ELOOP}};
  }
  if (request.directory && known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return {{-1, ENOTDIR}};
  }
  return {done(), handle};
}

// ---- Facts ----

// Windows counts in 100 ns steps since 1601; the facts count nanoseconds since 1970.
constexpr std::int64_t kStepsFrom1601To1970 = 116'444'736'000'000'000;
constexpr std::int64_t kNanosecondsPerStep = 100;

FileKind kindOf(HANDLE handle, DWORD attributes, bool linkItself) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return FileKind::Device;
  if (linkItself && isSymbolicLink(handle, attributes)) return FileKind::SymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
  return FileKind::Regular;
}

// What the FileBasicInfo class of the handle information calls reads and writes: the four
// times in 100-nanosecond steps since 1601 and the attributes, in the system's own layout.
struct TimesAndAttributes {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  DWORD FileAttributes;
};
static_assert(sizeof(TimesAndAttributes) == 40 && alignof(TimesAndAttributes) == 8);

// The read-only attribute is the one permission a Windows file carries: without it, anyone
// who may open the file may write it, as the access rights allow.
std::uint32_t permissionsOf(DWORD attributes) {
  constexpr std::uint32_t kReadOnly = 0444;
  constexpr std::uint32_t kWritable = 0666;
  constexpr std::uint32_t kSearchable = 0111;
  std::uint32_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? kReadOnly : kWritable;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) permissions |= kSearchable;
  return permissions;
}

// The change time moves with every write and every change of attributes or rights; a file
// system that keeps none (FAT) gives the last write.
std::int64_t changeTimeOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  TimesAndAttributes stored{};
  std::int64_t steps = static_cast<std::int64_t>(
      joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &stored, sizeof stored) &&
      stored.ChangeTime.QuadPart != 0) {
    steps = stored.ChangeTime.QuadPart;
  }
  return (steps - kStepsFrom1601To1970) * kNanosecondsPerStep;
}

// Which file it is on its volume: the 128-bit file id where the volume gives one (ReFS numbers
// files beyond 64 bits), else the volume serial number and the 64-bit file index.
void identityOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info, FileFacts& facts) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    facts.device = id.VolumeSerialNumber;
    static_assert(sizeof id.FileId.Identifier == sizeof facts.inode + sizeof facts.inodeHigh);
    std::memcpy(&facts.inode, id.FileId.Identifier, sizeof facts.inode);
    std::memcpy(&facts.inodeHigh, id.FileId.Identifier + sizeof facts.inode,
                sizeof facts.inodeHigh);
    return;
  }
  facts.device = info.dwVolumeSerialNumber;
  facts.inode = joined(info.nFileIndexHigh, info.nFileIndexLow);
  facts.inodeHigh = 0;
}

CallResult factsOf(HANDLE handle, FileFacts& facts, bool linkItself) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    // A console, a pipe or a printer has no file information: a device all the same.
    if (::GetFileType(handle) == FILE_TYPE_DISK) return lastFailure();
    facts = FileFacts{};
    facts.kind = FileKind::Device;
    return done();
  }
  identityOf(handle, info, facts);
  facts.kind = kindOf(handle, info.dwFileAttributes, linkItself);
  facts.permissions = permissionsOf(info.dwFileAttributes);
  const FileOwners owners = ownersOfFile(handle);
  facts.owner = owners.owner;
  facts.group = owners.group;
  facts.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
  facts.changeTime = changeTimeOf(handle, info);
  facts.modificationTime = (static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime,
                                                             info.ftLastWriteTime.dwLowDateTime)) -
                            kStepsFrom1601To1970) *
                           kNanosecondsPerStep;
  facts.links = info.nNumberOfLinks;
  return done();
}

// Attributes and the security descriptor only: reading them is no access that another
// opener's sharing can refuse. Where the file's access rights (or a device) keep this run from
// reading its descriptor, the attributes are read all the same, and its owner is no one's.
CallResult factsAt(const std::string& path, FileFacts& facts, bool linkItself) {
  if (const OpenHandle* open = entryHandle(path)) return factsOf(open->handle, facts, false);
  const std::optional<std::wstring> name = wideName(path);
  if (!name || name->empty()) return {-1, ENOENT};
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // a directory opens too
  if (linkItself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                                nullptr, OPEN_EXISTING, flags, nullptr);
  const DWORD refusal = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  if (refusal != ERROR_SUCCESS && refusal != ERROR_FILE_NOT_FOUND &&
      refusal != ERROR_PATH_NOT_FOUND) {
    handle = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           flags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return lastFailure();
  const CallResult result = factsOf(handle, facts, linkItself);
  ::CloseHandle(handle);
  return result;
}

// "\\?\C:\dir\file" as "C:\dir\file", and "\\?\UNC\server\share" as "\\server\share".
std::wstring withoutLongPrefix(std::wstring path) {
  const std::wstring_view prefix = L"\\\\?\\";
  const std::wstring_view unc = L"\\\\?\\UNC\\";
  if (path.starts_with(unc)) return L"\\\\" + path.substr(unc.size());
  if (path.starts_with(prefix)) return path.substr(prefix.size());
  return path;
}

// ---- Access rights ----

struct SecurityOf {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL access = nullptr;
  SecurityOf() = default;
  SecurityOf(const SecurityOf&) = delete;
  SecurityOf& operator=(const SecurityOf&) = delete;
  ~SecurityOf() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
};

DWORD readSecurity(HANDLE handle, SecurityOf& security) {
  return ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &security.owner,
                           nullptr, &security.access, nullptr, &security.descriptor);
}

bool accessProtected(const SecurityOf& security) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  return ::GetSecurityDescriptorControl(security.descriptor, &control, &revision) &&
         (control & SE_DACL_PROTECTED) != 0;
}

// Entries of the file's own, beside those its directory hands down to every new file in it.
bool hasOwnEntries(const SecurityOf& security) {
  if (security.access == nullptr) return false;
  for (DWORD index = 0; index < security.access->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(security.access, index, &entry)) return true;
    if ((static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0) return true;
  }
  return false;
}

// The same entries in the same order (kind, flags, rights, account: each entry's bytes), and
// the same protection from the directory's. The inherited entries count as much as the file's
// own: a file moved in from another directory keeps those it was given there, which a new file
// here does not get.
bool sameAccess(const SecurityOf& one, const SecurityOf& other) {
  if (accessProtected(one) != accessProtected(other)) return false;
  if (one.access == nullptr || other.access == nullptr) return one.access == other.access;
  if (one.access->AceCount != other.access->AceCount) return false;
  for (DWORD index = 0; index < one.access->AceCount; ++index) {
    void* first = nullptr;
    void* second = nullptr;
    if (!::GetAce(one.access, index, &first) || !::GetAce(other.access, index, &second)) {
      return false;
    }
    const WORD size = static_cast<ACE_HEADER*>(first)->AceSize;
    if (size != static_cast<ACE_HEADER*>(second)->AceSize ||
        std::memcmp(first, second, size) != 0) {
      return false;
    }
  }
  return true;
}

// ---- Streams and attributes ----

// The attributes a file carries beside its contents that a new file can be given.
constexpr DWORD kGivenAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Those a new file cannot be given this way: it would not be the same file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE;

// Named streams (alternate data streams) are part of the file and go with it only in place.
bool hasNamedStreams(const std::wstring& path) {
  WIN32_FIND_STREAM_DATA stream{};
  const HANDLE search = ::FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) return false;  // none, or a file system without streams
  bool named = false;
  do {
    const std::wstring_view name = stream.cStreamName;
    if (name != L"::$DATA" && !isMarkStream(name)) named = true;
  } while (!named && ::FindNextStreamW(search, &stream));
  ::FindClose(search);
  return named;
}

CallResult setAttributes(HANDLE handle, DWORD attributes) {
  TimesAndAttributes stored{};  // times of zero stay as they are
  stored.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &stored, sizeof stored)) {
    return lastFailure();
  }
  return done();
}

CallResult readAttributes(HANDLE handle, DWORD& attributes) {
  TimesAndAttributes stored{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &stored, sizeof stored)) {
    return lastFailure();
  }
  attributes = stored.FileAttributes;
  return done();
}

// The position stays where it is across a transfer at an offset: on a synchronous handle the
// offset transfer moves it.
template <typename Transfer>
CallResult atOffset(HANDLE handle, std::uint64_t offset, Transfer transfer) {
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return lastFailure();
  OVERLAPPED where = at(offset);
  DWORD count = 0;
  const bool ok = transfer(where, count);
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (!ok && error != ERROR_HANDLE_EOF) return {-1, errorNumberOf(error)};
  return done(ok ? count : 0);
}

DWORD limitOf(std::size_t size) {
  constexpr std::size_t kMostAtOnce = 1u << 30;
  return static_cast<DWORD>(size < kMostAtOnce ? size : kMostAtOnce);
}

// ---- Unnamed files ----

constexpr unsigned kPassingNames = 256;
// Main routine only, as every file call.
unsigned lastPassingFile = 0;

// The passing names that runs killed with their system left in the directory go first, where
// they are proven such (PassingFiles.h).
CallResult openUnnamed(const std::string& directory, OpenRequest request, std::uint32_t mode) {
  request.access |= DELETE | READ_CONTROL | WRITE_DAC;
  request.disposition = CREATE_NEW;
  request.directory = false;
  request.noFollow = true;
  request.deleteOnClose = true;
  removeLeftoverPassingFiles(directory);
  Opened opened{{-1, EEXIST}};
  for (unsigned tries = 0; tries < kPassingNames && opened.result.error == EEXIST; ++tries) {
    opened = openHandle(nextPassingPath(directory), request, mode);
  }
  if (!opened.result.ok()) return opened.result;
  markAsPassing(opened.handle);
  return done(newDescriptor({opened.handle, false, true, ++lastPassingFile}));
}

// The passing mark goes with the passing name, at the file's last close: the file may stay
// under its lasting name, and that is the user's file then.
void closingPassingFile(const OpenHandle& closing) {
  if (closing.passingFile == 0) return;
  for (const OpenHandle& open : openHandles) {
    if (&open != &closing && open.handle != INVALID_HANDLE_VALUE &&
        open.passingFile == closing.passingFile) {
      return;
    }
  }
  removeMark(closing.handle, kPassingMark);
}

// The name as the kernel takes it: \??\C:\dir\file, or \??\UNC\server\share\file.
std::optional<std::wstring> kernelName(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  const std::wstring_view longPrefix = L"\\\\?\\";
  if (full.starts_with(longPrefix)) return L"\\??\\" + full.substr(longPrefix.size());
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// FILE_LINK_INFORMATION, which mingw-w64's headers do not declare.
struct LinkInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
  WCHAR fileName[1];
};
constexpr ULONG kFileLinkInformation = 11;

CallResult linkHandle(HANDLE handle, const std::wstring& name) {
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(LinkInformation) + nameBytes);
  auto* link = reinterpret_cast<LinkInformation*>(buffer.data());
  link->replaceIfExists = FALSE;
  link->rootDirectory = nullptr;
  link->fileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(link->fileName, name.data(), nameBytes);
  IO_STATUS_BLOCK status{};
  const NTSTATUS result =
      ::NtSetInformationFile(handle, &status, link, static_cast<ULONG>(buffer.size()),
                             static_cast<FILE_INFORMATION_CLASS>(kFileLinkInformation));
  if (result < 0) return {-1, errorNumberOf(::RtlNtStatusToDosError(result))};
  return done();
}

// ---- The calls ----

// Non-blocking and no controlling terminal mean nothing for the files Windows opens here:
// only regular files are ever opened, and a console never becomes a run's own by an open.
CallResult openFile(const std::string& path, OpenFlags flags, std::uint32_t mode) {
  const OpenRequest request = requestOf(flags);
  if (request.unnamed) return openUnnamed(path, request, mode);
  const Opened opened = openHandle(path, request, mode);
  if (!opened.result.ok()) return opened.result;
  return done(newDescriptor({opened.handle, request.directory}));
}

CallResult readFile(int fd, std::span<Byte> into) {
  return onHandle(fd, [&](HANDLE handle) {
    DWORD count = 0;
    if (!::ReadFile(handle, into.data(), limitOf(into.size()), &count, nullptr)) {
      return ::GetLastError() == ERROR_HANDLE_EOF ? done() : lastFailure();
    }
    return done(count);
  });
}

CallResult readFileAt(int fd, std::span<Byte> into, std::uint64_t offset) {
  return onHandle(fd, [&](HANDLE handle) {
    return atOffset(handle, offset, [&](OVERLAPPED& where, DWORD& count) {
      return ::ReadFile(handle, into.data(), limitOf(into.size()), &count, &where) != 0;
    });
  });
}

// The block reads answer as the system does on other hosts: the count, or -1 with errno set.
std::int64_t systemAnswer(const CallResult& result) {
  if (result.ok()) return result.value;
  errno = result.error;
  return -1;
}

std::int64_t readBlock(int fd, std::span<Byte> into) { return systemAnswer(readFile(fd, into)); }

std::int64_t readBlockAt(int fd, std::span<Byte> into, std::uint64_t offset) {
  return systemAnswer(readFileAt(fd, into, offset));
}

CallResult writeFile(int fd, Bytes bytes) {
  return onHandle(fd, [&](HANDLE handle) {
    DWORD count = 0;
    if (!::WriteFile(handle, bytes.data(), limitOf(bytes.size()), &count, nullptr)) {
      return lastFailure();
    }
    return done(count);
  });
}

CallResult writeFileAt(int fd, Bytes bytes, std::uint64_t offset) {
  return onHandle(fd, [&](HANDLE handle) {
    return atOffset(handle, offset, [&](OVERLAPPED& where, DWORD& count) {
      return ::WriteFile(handle, bytes.data(), limitOf(bytes.size()), &count, &where) != 0;
    });
  });
}

CallResult cutFile(int fd, std::uint64_t length) {
  return onHandle(fd, [&](HANDLE handle) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
      return lastFailure();
    }
    return done();
  });
}

CallResult seekFileEnd(int fd) {
  return onHandle(fd, [&](HANDLE handle) {
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_END)) return lastFailure();
    return done(position.QuadPart);
  });
}

// A directory's entries (names made, renamed and removed) are written by a flush of the
// directory itself, which needs a handle with write access: one is opened for it beside the
// descriptor's. Where that is refused, or the file system flushes no directories, the answer
// is the error, which the logic above takes for a feature not offered.
CallResult syncDirectory(HANDLE directory) {
  const HANDLE writable =
      ::ReOpenFile(directory, GENERIC_READ | GENERIC_WRITE, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  if (writable == INVALID_HANDLE_VALUE) return lastFailure();
  const CallResult result = ::FlushFileBuffers(writable) ? done() : lastFailure();
  ::CloseHandle(writable);
  return result;
}

CallResult syncFile(int fd) {
  const OpenHandle* open = handleOf(fd);
  if (open == nullptr) return kBadDescriptor;
  if (open->directory) return syncDirectory(open->handle);
  if (!::FlushFileBuffers(open->handle)) return lastFailure();
  return done();
}

CallResult statPath(const std::string& path, FileFacts& facts) {
  return factsAt(path, facts, false);
}

CallResult lstatPath(const std::string& path, FileFacts& facts) {
  return factsAt(path, facts, true);
}

CallResult statFile(int fd, FileFacts& facts) {
  return onHandle(fd, [&](HANDLE handle) { return factsOf(handle, facts, false); });
}

// The file the link leads to in the end, as a full path (of any file: its canonical path).
CallResult readLink(const std::string& path, std::string& target) {
  const std::optional<std::wstring> name = wideName(path);
  if (!name || name->empty()) return {-1, ENOENT};
  const HANDLE handle = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastFailure();
  std::wstring final(MAX_PATH, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  const CallResult result = length == 0 ? lastFailure() : done(length);
  ::CloseHandle(handle);
  if (!result.ok()) return result;
  final.resize(length);
  target = utf8Name(withoutLongPrefix(final));
  return result;
}

// The contents of a file go to the disk before the name leads to them, whatever its writer
// did: a flush through a handle of its own, which needs write access. A file that may not be
// opened for writing (read-only) takes no writes through this host, and moves as it is.
CallResult flushBeforeMove(const std::wstring& source) {
  const HANDLE handle = ::CreateFileW(source.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_ACCESS_DENIED ? done() : lastFailure();
  }
  const CallResult result = ::FlushFileBuffers(handle) ? done() : lastFailure();
  ::CloseHandle(handle);
  return result;
}

// The file's contents are flushed first; the move itself is then one change of the directory
// within one volume (no copy is allowed, so a move to another volume is refused, EXDEV).
// MOVEFILE_WRITE_THROUGH would make no difference: it waits only for a move made as a copy
// and a delete. The rename is on the disk once the directory is: NTFS writes the change
// through its log, FAT into the directory's entries, and the flush of the directory that
// follows every rename of the logic above (fsync of the directory, syncDirectory here) writes
// both.
CallResult renamePath(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> source = wideName(from);
  const std::optional<std::wstring> destination = wideName(to);
  if (!source || !destination) return {-1, ENOENT};
  if (const CallResult flushed = flushBeforeMove(*source); !flushed.ok()) return flushed;
  if (!::MoveFileExW(source->c_str(), destination->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return lastFailure();
  }
  return done();
}

CallResult unlinkPath(const std::string& path) {
  const std::optional<std::wstring> name = wideName(path);
  if (!name) return {-1, ENOENT};
  if (!::DeleteFileW(name->c_str())) return lastFailure();
  return done();
}

// Windows makes no unnamed files, so none is ever to be named.
// An unnamed file named: whole under the new name, or not at all. Windows makes no second name
// for a named file this way.
CallResult linkFile(int fd, const std::string& newPath) {
  OpenHandle* open = handleOf(fd);
  if (open == nullptr) return kBadDescriptor;
  if (!open->unnamed) return {-1, EOPNOTSUPP};
  const std::optional<std::wstring> name = wideName(newPath);
  const std::optional<std::wstring> kernel = name ? kernelName(*name) : std::nullopt;
  if (!kernel) return {-1, ENOENT};
  return linkHandle(open->handle, *kernel);
}

// The access rights of a new directory come from its parent; the mode has no counterpart.
CallResult makeDirectory(const std::string& path, std::uint32_t) {
  const std::optional<std::wstring> name = wideName(path);
  if (!name) return {-1, ENOENT};
  if (!::CreateDirectoryW(name->c_str(), nullptr)) return lastFailure();
  return done();
}

CallResult closeFile(int fd) {
  OpenHandle* open = handleOf(fd);
  if (open == nullptr) return kBadDescriptor;
  closingPassingFile(*open);
  const HANDLE handle = open->handle;
  *open = OpenHandle{};
  if (!::CloseHandle(handle)) return lastFailure();
  return done();
}

// The read-only attribute stands for the write permission; the rest of the mode has no
// counterpart.
CallResult changeMode(int fd, std::uint32_t permissions) {
  return onHandle(fd, [&](HANDLE handle) {
    DWORD attributes = 0;
    if (const CallResult read = readAttributes(handle, attributes); !read.ok()) return read;
    constexpr std::uint32_t kOwnerWrite = 0200;
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    if ((permissions & kOwnerWrite) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return setAttributes(handle, attributes);
  });
}

CallResult changeOwner(int, std::uint32_t, std::uint32_t) { return {-1, ENOSYS}; }

CallResult listEntries(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  const std::optional<std::wstring> directory = wideName(path);
  if (!directory) return {-1, ENOENT};
  const std::wstring pattern = *directory + L"\\*";
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? done() : lastFailure();
  }
  CallResult result;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8Name(name));
  } while (::FindNextFileW(search, &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) result = lastFailure();
  ::FindClose(search);
  if (result.ok()) result.value = static_cast<std::int64_t>(names.size());
  return result;
}

// A held lock answers EAGAIN, as on POSIX hosts.
CallResult lockFile(int fd, LockKind kind) {
  return onHandle(fd, [&](HANDLE handle) {
    OVERLAPPED where = at(kLockOffset);
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (kind == LockKind::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (!::LockFileEx(handle, flags, 0, 1, 0, &where)) return lastFailure();
    return done();
  });
}

CallResult duplicateFile(int fd) {
  const OpenHandle* open = handleOf(fd);
  if (open == nullptr) return kBadDescriptor;
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), open->handle, ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    return lastFailure();
  }
  return done(newDescriptor({copy, open->directory, false, open->passingFile}));
}

CallResult setReplacementMark(int fd) {
  return onHandle(fd, [](HANDLE handle) { return setMark(handle, kReplacementMark); });
}
CallResult readReplacementMark(int fd) {
  return onHandle(fd, [](HANDLE handle) { return readMark(handle, kReplacementMark); });
}
CallResult removeReplacementMark(int fd) {
  return onHandle(fd, [](HANDLE handle) { return removeMark(handle, kReplacementMark); });
}

// A new file beside the old one gets the entries its directory hands down; entries of the old
// file's own and a protected list are given to it where Windows lets this run give them. What
// counts is the list the new file then has: where it is not the old one's entry for entry (an
// old file with entries inherited elsewhere, another owner, rights this run may not give),
// the answer is a refusal, so that the file is rewritten in place and keeps what it has.
CallResult copyAccess(const std::string&, int from, const std::string&, int to) {
  const OpenHandle* source = handleOf(from);
  const OpenHandle* destination = handleOf(to);
  if (source == nullptr || destination == nullptr) return kBadDescriptor;
  SecurityOf old;
  SecurityOf made;
  if (const DWORD error = readSecurity(source->handle, old); error != ERROR_SUCCESS) {
    return {-1, errorNumberOf(error)};
  }
  if (const DWORD error = readSecurity(destination->handle, made); error != ERROR_SUCCESS) {
    return {-1, errorNumberOf(error)};
  }
  if (old.owner == nullptr || made.owner == nullptr || !::EqualSid(old.owner, made.owner)) {
    return {-1, ENOTSUP};
  }
  const bool protectedList = accessProtected(old);
  if (protectedList || hasOwnEntries(old)) {
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (protectedList ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD error = ::SetSecurityInfo(destination->handle, SE_FILE_OBJECT, what, nullptr,
                                          nullptr, old.access, nullptr);
    if (error != ERROR_SUCCESS) return {-1, errorNumberOf(error)};
  }
  SecurityOf given;
  if (const DWORD error = readSecurity(destination->handle, given); error != ERROR_SUCCESS) {
    return {-1, errorNumberOf(error)};
  }
  return sameAccess(old, given) ? done() : CallResult{-1, ENOTSUP};
}

// The attributes (hidden, system, archive, not indexed) go to the new file; compression,
// encryption and named streams cannot, and are refused, so that the file is rewritten in place.
CallResult copyAttributes(const std::string& fromPath, int from, const std::string&, int to) {
  const OpenHandle* source = handleOf(from);
  const OpenHandle* destination = handleOf(to);
  if (source == nullptr || destination == nullptr) return kBadDescriptor;
  DWORD oldAttributes = 0;
  DWORD newAttributes = 0;
  if (const CallResult read = readAttributes(source->handle, oldAttributes); !read.ok()) {
    return read;
  }
  if (const CallResult read = readAttributes(destination->handle, newAttributes); !read.ok()) {
    return read;
  }
  const std::optional<std::wstring> name = wideName(fromPath);
  if ((oldAttributes & kKeptAttributes) != (newAttributes & kKeptAttributes) ||
      (name && hasNamedStreams(*name))) {
    return {-1, ENOTSUP};
  }
  return setAttributes(destination->handle,
                       (newAttributes & ~kGivenAttributes) | (oldAttributes & kGivenAttributes));
}

std::uint32_t runUser() { return runAccount(); }
std::uint32_t runProcess() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

constexpr FileCalls kWindowsFileCalls{
    .open = openFile,
    .read = readBlock,
    .readAt = readBlockAt,
    .write = writeFile,
    .pwrite = writeFileAt,
    .ftruncate = cutFile,
    .seekToEnd = seekFileEnd,
    .fsync = syncFile,
    .stat = statPath,
    .lstat = lstatPath,
    .fstat = statFile,
    .readlink = readLink,
    .fullPath = readLink,  // the final path of a file that is no link is its own
    .rename = renamePath,
    .unlink = unlinkPath,
    .linkat = linkFile,
    .descriptorEntry = entryOf,
    .mkdir = makeDirectory,
    .close = closeFile,
    .fchmod = changeMode,
    .fchown = changeOwner,
    .listDirectory = listEntries,
    .lock = lockFile,
    .duplicate = duplicateFile,
    .setReplacementMark = setReplacementMark,
    .readReplacementMark = readReplacementMark,
    .removeReplacementMark = removeReplacementMark,
    .copyPermissions = copyAccess,
    .copyExtendedAttributes = copyAttributes,
    .effectiveUser = runUser,
    .processId = runProcess,
};

}  // namespace

const FileCalls& hostFileCalls() { return kWindowsFileCalls; }

}  // namespace qzx::host
