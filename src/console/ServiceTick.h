#pragma once
// The service tick, the grain in which tones are timed: 2048 periods of the PC timer's
// 1.193182 MHz input, about 1.7164 ms. Tone times are counted in whole service ticks from the
// start of a series; the host's clock counts nanoseconds.
//
// The two conversions are exact (no floating point) and fit together: the instant of tick t
// is the first nanosecond at or after its true start, so ticksBetween(origin,
// instantOfTick(origin, t)) is t again and a wait until that instant never wakes one
// nanosecond short of the tick.
#include <cstdint>

#include "host/Clock.h"

namespace qzx {

using ServiceTicks = std::uint64_t;

// One service tick is kTickNanosecondsNumerator / kTickNanosecondsDenominator ns
// (2048e9 / 1193182, reduced).
inline constexpr std::uint64_t kTickNanosecondsNumerator = 1'024'000'000'000;
inline constexpr std::uint64_t kTickNanosecondsDenominator = 596'591;

// Domain: any tick count a run can reach (no overflow below 2^63 ns).
constexpr host::Instant instantOfTick(host::Instant origin, ServiceTicks ticks) {
  const std::uint64_t whole = ticks / kTickNanosecondsDenominator;
  const std::uint64_t part = ticks % kTickNanosecondsDenominator;
  const std::uint64_t nanoseconds =
      whole * kTickNanosecondsNumerator +
      (part * kTickNanosecondsNumerator + kTickNanosecondsDenominator - 1) /
          kTickNanosecondsDenominator;
  return origin + host::Instant{static_cast<host::Instant::rep>(nanoseconds)};
}

// Whole service ticks from origin to now; 0 when now is not after origin.
constexpr ServiceTicks ticksBetween(host::Instant origin, host::Instant now) {
  if (now <= origin) return 0;
  const auto nanoseconds = static_cast<std::uint64_t>((now - origin).count());
  const std::uint64_t whole = nanoseconds / kTickNanosecondsNumerator;
  const std::uint64_t part = nanoseconds % kTickNanosecondsNumerator;
  return whole * kTickNanosecondsDenominator +
         part * kTickNanosecondsDenominator / kTickNanosecondsNumerator;
}

}  // namespace qzx
