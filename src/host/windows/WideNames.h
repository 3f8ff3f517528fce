#pragma once
// File names between the program, which keeps them as UTF-8 bytes, and the Windows API, which
// takes UTF-16. A slash is a backslash to Windows; some of its calls (names given with the
// "\\?\" prefix, ReplaceFileW) take no other.
#include <optional>
#include <string>
#include <string_view>

namespace qzx::host {

// Nothing for bytes that are not well-formed UTF-8: no file has such a name.
std::optional<std::wstring> wideName(std::string_view utf8);
// Unpaired surrogates, which Windows allows in names, come out as U+FFFD.
std::string utf8Name(std::wstring_view wide);

}  // namespace qzx::host
