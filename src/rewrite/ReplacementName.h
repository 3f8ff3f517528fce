#pragma once
// The name a replacement file is made under, and the test that tells such a name from any
// other. The pattern: "QZ", the process id of the run that made it as six upper-case hex
// digits, ".N" and a sequence number as two upper-case hex digits, for example
// "QZ00A3F1.N00". It is a valid 8.3 name on a FAT file system, and never a data file's name.
// Six hex digits hold every process id this host gives (at most 2^22).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qzx::host {

inline constexpr unsigned kReplacementSequences = 256;

std::string replacementName(std::uint32_t processId, unsigned sequence);

// The process id that a name of exactly that pattern carries; nothing for every other name
// (lower-case hex digits, another length, anything before or after).
std::optional<std::uint32_t> replacementProcessId(std::string_view name);

}  // namespace qzx::host
