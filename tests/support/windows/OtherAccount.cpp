#include "support/windows/OtherAccount.h"

#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

namespace qzx::test {
namespace {

// The owner SID of a file, as its security descriptor gives it.
std::vector<BYTE> ownerSid(const std::filesystem::path& file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(file.wstring().c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                              &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  const auto* first = static_cast<const BYTE*>(owner);
  std::vector<BYTE> sid(first, first + ::GetLengthSid(owner));
  ::LocalFree(descriptor);
  return sid;
}

}  // namespace

bool givenToAnotherAccountUnderWine(const std::filesystem::path& file) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return false;
  char* name = unixName(file.wstring().c_str());
  if (name == nullptr) return false;
  std::wstring commandLine = L"chown 65534 " + std::filesystem::path(name).wstring();
  ::HeapFree(::GetProcessHeap(), 0, name);
  const std::vector<BYTE> before = ownerSid(file);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\chown", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &start, &process)) {
    return false;
  }
  // The process Wine hands back ends before the POSIX program does, with an exit code that
  // means nothing: the owner is looked at until it changes, or for long enough under any load.
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  constexpr int kLooks = 300;
  for (int looks = 0; looks < kLooks; ++looks) {
    const std::vector<BYTE> after = ownerSid(file);
    if (!after.empty() && after != before) return true;
    ::Sleep(100);
  }
  return false;
}

}  // namespace qzx::test
