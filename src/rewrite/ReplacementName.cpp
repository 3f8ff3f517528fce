#include "rewrite/ReplacementName.h"

#include <cstdio>

namespace qzx::host {
namespace {

constexpr std::string_view kPrefix = "QZ";
constexpr std::string_view kSeparator = ".N";
constexpr std::size_t kProcessDigits = 6;
constexpr std::size_t kSequenceDigits = 2;
constexpr std::uint32_t kProcessIdMask = 0xFFFFFF;
constexpr std::size_t kNameLength =
    kPrefix.size() + kProcessDigits + kSeparator.size() + kSequenceDigits;

std::optional<unsigned> upperHexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<std::uint32_t> upperHexNumber(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    const auto digit = upperHexDigit(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

}  // namespace

std::string replacementName(std::uint32_t processId, unsigned sequence) {
  char name[kNameLength + 1];
  std::snprintf(name, sizeof name, "QZ%06X.N%02X", processId & kProcessIdMask,
                sequence % kReplacementSequences);
  return name;
}

std::optional<std::uint32_t> replacementProcessId(std::string_view name) {
  if (name.size() != kNameLength || !name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto processId = upperHexNumber(name.substr(0, kProcessDigits));
  name.remove_prefix(kProcessDigits);
  if (!processId || !name.starts_with(kSeparator)) return std::nullopt;
  name.remove_prefix(kSeparator.size());
  if (!upperHexNumber(name)) return std::nullopt;
  return processId;
}

}  // namespace qzx::host
