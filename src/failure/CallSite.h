#pragma once
// Where a failing operation was called from. A located report shows it as segment:offset.
// Every call in the source that can fail has its own address, which depends only on where
// the call stands in the source, so it is the same from run to run and from build to build.
#include <bit>
#include <cassert>
#include <cstdint>
#include <source_location>

namespace qzx {

struct CallSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// A call in the source, and, where one helper makes the same call for every field of a
// record, the field's number (from 1), so that each field is a call site of its own. As a
// defaulted last argument it is the caller's own place; a helper passes its caller's place
// on, with the field's number added.
//
// One word: the source location's address, with the field's number in the top 16 bits, which
// no address of the program's own data uses on the hosts it runs on (their user space ends
// below 2^47). So every operation takes its place in one register, and the caller sets up
// nothing for a field of 0: every read and write item is called that way, many times a line.
class CallPlace {
 public:
  // Implicit: a std::source_location, or nothing at all, is the caller's place.
  CallPlace(  // NOLINT
      const std::source_location& where = std::source_location::current(), std::uint16_t field = 0)
      : word_(std::bit_cast<std::uintptr_t>(where) | (std::uintptr_t{field} << kFieldShift)) {
    assert(std::bit_cast<std::uintptr_t>(where) >> kFieldShift == 0 &&
           "a source location above the addresses a place keeps");
  }

  // No call at all: the place noted before the first call (a source location of line 0,
  // which no call in the source has).
  static constexpr CallPlace nowhere() { return CallPlace{std::uintptr_t{0}}; }

  CallPlace field(std::uint16_t number) const { return CallPlace{where(), number}; }

  std::source_location where() const {
    return std::bit_cast<std::source_location>(word_ & kLocationMask);
  }
  std::uint16_t fieldNumber() const { return static_cast<std::uint16_t>(word_ >> kFieldShift); }

 private:
  static_assert(sizeof(std::source_location) == sizeof(std::uintptr_t) &&
                    sizeof(std::uintptr_t) == 8,
                "a source location is one address, and a place one 64-bit word");
  static constexpr int kFieldShift = 48;
  static constexpr std::uintptr_t kLocationMask = (std::uintptr_t{1} << kFieldShift) - 1;

  explicit constexpr CallPlace(std::uintptr_t word) : word_(word) {}

  std::uintptr_t word_;
};

CallSite callSiteOf(const CallPlace& place);

namespace call_site {
// Main routine only: the tone player never raises. Kept as the place itself: every read and
// write item notes its call, so the note is one plain store, and the address is worked out
// only when a report needs it. Before the first note it is no place.
inline CallPlace lastNoted = CallPlace::nowhere();
}  // namespace call_site

// The place of the run's call that a failure raised from now on is reported at.
// By value: the place comes in registers and goes straight to its store.
inline void noteCallSite(CallPlace place) { call_site::lastNoted = place; }
CallSite lastCallSite();

}  // namespace qzx
