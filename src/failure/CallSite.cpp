#include "failure/CallSite.h"

#include <string_view>

namespace qzx {
namespace {

std::string_view baseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a over the file's own name (not the directory it was built in), the line, the
// column and the field number: two calls differ in at least one of them, and 32 bits keep
// the few hundred call sites of the program apart.
class PlaceHash {
 public:
  void add(std::string_view text) {
    for (const char c : text) addByte(static_cast<unsigned char>(c));
  }
  void add(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) addByte((value >> shift) & 0xFFu);
  }
  std::uint32_t value() const { return hash_; }

 private:
  void addByte(std::uint32_t byte) {
    hash_ ^= byte;
    hash_ *= 16777619u;
  }
  std::uint32_t hash_ = 2166136261u;
};

}  // namespace

CallSite callSiteOf(const CallPlace& place) {
  PlaceHash hash;
  hash.add(baseName(place.where().file_name()));
  hash.add(place.where().line());
  hash.add(place.where().column());
  hash.add(place.fieldNumber());
  const std::uint32_t address = hash.value();
  return CallSite{static_cast<std::uint16_t>(address >> 16),
                  static_cast<std::uint16_t>(address & 0xFFFFu)};
}

CallSite lastCallSite() {
  const CallPlace& noted = call_site::lastNoted;
  return noted.where().line() == 0 ? CallSite{} : callSiteOf(noted);
}

}  // namespace qzx
