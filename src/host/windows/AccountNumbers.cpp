#include "host/windows/AccountNumbers.h"

#include <aclapi.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace qzx::host {
namespace {

constexpr std::uint32_t kRoot = 0;
constexpr std::uint32_t kFirstAccount = 1000;
constexpr std::uint32_t kFirstUnknown = 0x8000'0000;

using SidBytes = std::vector<BYTE>;

// Main routine only, as every file call.
std::vector<SidBytes> accountsMet;
std::uint32_t nextUnknown = kFirstUnknown;

SidBytes bytesOf(PSID sid) {
  const auto* first = static_cast<const BYTE*>(sid);
  return {first, first + ::GetLengthSid(sid)};
}

bool isRoot(PSID sid) {
  return ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         ::IsWellKnownSid(sid, WinLocalSystemSid);
}

// The token's answer for one class, in a buffer of its size.
std::optional<std::vector<BYTE>> tokenInformation(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<BYTE> answer(size);
  const bool read = size != 0 && ::GetTokenInformation(token, what, answer.data(), size, &size);
  ::CloseHandle(token);
  if (!read) return std::nullopt;
  return answer;
}

std::uint32_t accountOfToken() {
  const auto owner = tokenInformation(TokenOwner);
  if (owner && isRoot(reinterpret_cast<const TOKEN_OWNER*>(owner->data())->Owner)) return kRoot;
  const auto user = tokenInformation(TokenUser);
  if (!user) return unknownAccount();
  return accountNumber(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid);
}

bool keepsAccessRights(HANDLE file) {
  DWORD features = 0;
  return ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &features, nullptr,
                                         0) &&
         (features & FILE_PERSISTENT_ACLS) != 0;
}

std::uint32_t groupOfToken() {
  const auto group = tokenInformation(TokenPrimaryGroup);
  if (!group) return unknownAccount();
  return accountNumber(reinterpret_cast<const TOKEN_PRIMARY_GROUP*>(group->data())->PrimaryGroup);
}

}  // namespace

std::uint32_t accountNumber(PSID sid) {
  if (sid == nullptr || !::IsValidSid(sid)) return unknownAccount();
  if (isRoot(sid)) return kRoot;
  const SidBytes bytes = bytesOf(sid);
  for (std::size_t met = 0; met < accountsMet.size(); ++met) {
    if (accountsMet[met] == bytes) return kFirstAccount + static_cast<std::uint32_t>(met);
  }
  accountsMet.push_back(bytes);
  return kFirstAccount + static_cast<std::uint32_t>(accountsMet.size() - 1);
}

std::uint32_t unknownAccount() { return nextUnknown++; }

// The token's answers do not change during the run: they are read once.
std::uint32_t runAccount() {
  static const std::uint32_t run = accountOfToken();
  return run;
}

std::uint32_t runGroup() {
  static const std::uint32_t group = groupOfToken();
  return group;
}

FileOwners ownersOfFile(HANDLE file) {
  if (!keepsAccessRights(file)) return {runAccount(), runGroup()};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PSID group = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &owner, &group,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {unknownAccount(), unknownAccount()};
  }
  const FileOwners owners{accountNumber(owner), accountNumber(group)};
  ::LocalFree(descriptor);
  return owners;
}

}  // namespace qzx::host
