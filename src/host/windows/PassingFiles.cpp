#include "host/windows/PassingFiles.h"

#include <cstdio>
#include <optional>

#include "host/windows/AccountNumbers.h"
#include "host/windows/FileMarks.h"
#include "host/windows/WideNames.h"

namespace qzx::host {
namespace {

constexpr std::string_view kPrefix = "QZ";
constexpr std::string_view kSeparator = ".U";
constexpr std::size_t kProcessDigits = 6;
constexpr std::size_t kSequenceDigits = 2;
constexpr std::size_t kNameLength =
    kPrefix.size() + kProcessDigits + kSeparator.size() + kSequenceDigits;
constexpr unsigned kSequences = 256;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One past the one-run lock's byte (WindowsFileCalls.cpp), so that neither lock meets the other.
constexpr std::uint64_t kPassingLockOffset = (std::uint64_t{1} << 62) + 1;

// Main routine only, as every file call.
unsigned nextSequence = 0;

bool upperHex(std::string_view digits) {
  return digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

OVERLAPPED passingLockPlace() {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(kPassingLockOffset);
  where.OffsetHigh = static_cast<DWORD>(kPassingLockOffset >> 32);
  return where;
}

// The checks, each on the handle that then removes the name.
bool provenLeftover(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO kind{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &kind, sizeof kind) ||
      (kind.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      ::GetFileType(file) != FILE_TYPE_DISK) {
    return false;
  }
  if (ownersOfFile(file).owner != runAccount()) return false;
  const CallResult marked = readMark(file, kPassingMark);
  if (!marked.ok() || marked.value != 1) return false;
  OVERLAPPED where = passingLockPlace();
  return ::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

void removeIfLeftover(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | DELETE | READ_CONTROL, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  if (provenLeftover(file)) {
    // A file that got its lasting name before its maker died stays under it, as the user's:
    // without the mark, which the name going now would leave out of reach.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1 &&
        !removeMark(file, kPassingMark).ok()) {
      ::CloseHandle(file);
      return;
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  }
  ::CloseHandle(file);  // the lock goes with it, and the name where it was given up
}

}  // namespace

std::string nextPassingPath(const std::string& directory) {
  char name[kNameLength + 1];
  std::snprintf(name, sizeof name, "QZ%06lX.U%02X", ::GetCurrentProcessId() & 0xFFFFFFUL,
                nextSequence++ % kSequences);
  return directory + "\\" + name;
}

bool isPassingName(std::string_view name) {
  if (name.size() != kNameLength || !name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  if (!upperHex(name.substr(0, kProcessDigits))) return false;
  name.remove_prefix(kProcessDigits);
  if (!name.starts_with(kSeparator)) return false;
  name.remove_prefix(kSeparator.size());
  return upperHex(name);
}

void markAsPassing(HANDLE file) {
  OVERLAPPED where = passingLockPlace();
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return;  // unlocked, it must carry no mark: a later run would take it for a dead maker's
  }
  setMark(file, kPassingMark);
}

void removeLeftoverPassingFiles(const std::string& directory) {
  const std::optional<std::wstring> folder = wideName(directory);
  if (!folder) return;
  const std::wstring pattern = *folder + L"\\QZ*";
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (isPassingName(utf8Name(entry.cFileName))) {
      removeIfLeftover(*folder + L"\\" + entry.cFileName);
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

}  // namespace qzx::host
