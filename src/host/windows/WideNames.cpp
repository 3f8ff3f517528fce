/*
 * Converts names in two passes of the system call, one to measure and one to fill; only the way to
 * UTF-16 can refuse a name.
 */
#include "host/windows/WideNames.h"

#include <windows.h>

#include <algorithm>

namespace qzx::host {

std::optional<std::wstring> wideName(std::string_view utf8) {
  // The call fails on length zero, so an empty name would otherwise pass for ill-formed bytes.
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  // Counted without a terminator, since the length was given: the two bytes of "é" need one unit.
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

std::string utf8Name(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  // A failed measurement gives 0, hence an empty name and no error.
  std::string utf8(static_cast<std::size_t>(std::max(needed, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

}  // namespace qzx::host
