#include "failure/CallSite.h"

#include <optional>
#include <string_view>

#include "failure/RaiseError.h"

namespace qzx {
namespace {

// Main routine only: the tone player never raises. Kept as the location itself: every read
// and write item notes its call, and the segment's hash is worked out only when a report
// needs it.
std::optional<std::source_location> lastNoted;

std::string_view baseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a, folded to 16 bits: a fixed value per file name, whatever the build directory.
std::uint16_t hashOf(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

}  // namespace

CallSite callSiteOf(const std::source_location& where) {
  return CallSite{hashOf(baseName(where.file_name())), static_cast<std::uint16_t>(where.line())};
}

void noteCallSite(const std::source_location& where) {
  lastNoted = where;
  endRunIfSignalled();  // every step of the run is a safe point to stop at
}

CallSite lastCallSite() { return lastNoted ? callSiteOf(*lastNoted) : CallSite{}; }

}  // namespace qzx
