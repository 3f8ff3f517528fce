#pragma once
// Where a failing operation was called from. A located report shows it as segment:offset.
// Every call in the source that can fail has its own address, which depends only on where
// the call stands in the source, so it is the same from run to run and from build to build.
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
class CallPlace {
 public:
  // Implicit: a std::source_location, or nothing at all, is the caller's place.
  constexpr CallPlace(  // NOLINT
      const std::source_location& where = std::source_location::current(), std::uint16_t field = 0)
      : where_(where), field_(field) {}

  CallPlace field(std::uint16_t number) const { return {where_, number}; }

  const std::source_location& where() const { return where_; }
  std::uint16_t fieldNumber() const { return static_cast<std::uint16_t>(field_); }

 private:
  std::source_location where_;
  // Kept in a whole word: a place with a 16-bit member and padding behind it is copied to
  // the stack on the way into every operation that notes it (g++ 12), for nothing.
  std::uint64_t field_;
};

CallSite callSiteOf(const CallPlace& place);

namespace call_site {
// Main routine only: the tone player never raises. Kept as the place itself: every read and
// write item notes its call, so the note is a plain store, and the address is worked out
// only when a report needs it. Before the first note it is no place: a source location of
// line 0, which no call in the source has.
inline CallPlace lastNoted{std::source_location{}};
}  // namespace call_site

// The place of the run's call that a failure raised from now on is reported at.
// By value: the place comes in registers and goes straight to its store.
inline void noteCallSite(CallPlace place) { call_site::lastNoted = place; }
CallSite lastCallSite();

}  // namespace qzx
