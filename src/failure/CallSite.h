#pragma once
// Where a failing operation was called from. A located report shows it as segment:offset;
// the values identify the call in the source and stay the same from run to run.
#include <cstdint>
#include <source_location>

namespace qzx {

struct CallSite {
  std::uint16_t segment = 0;  // identifies the source file of the call
  std::uint16_t offset = 0;   // the line of the call in that file

  friend bool operator==(const CallSite&, const CallSite&) = default;
};

CallSite callSiteOf(const std::source_location& where);

// The operations that the conversion run and the conversions call take the caller's
// location as a defaulted last argument and note it here first, so that a failure raised
// anywhere below them is reported at the run's own call. It is also where the run stops
// when a termination signal has arrived.
void noteCallSite(const std::source_location& where);
CallSite lastCallSite();

}  // namespace qzx
