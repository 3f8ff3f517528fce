#include "console/ToneLength.h"

#include <algorithm>
#include <cmath>

#include "failure/RaiseError.h"

namespace qzx {
namespace {

constexpr Single kFirstTooLongDuration = 65536.0f;
// A duration is counted in units of one and a half service ticks: 22 of them, 33 service
// ticks, to a clock tick.
constexpr Single kUnitsPerClockTick = 22.0f;
constexpr Single kMostUnits = 65535.0f;
constexpr std::uint32_t kLongestServiceTicks = 65535;

// Nearest integer, halves to even: the rounding mode in force is round-to-nearest, which
// nearbyint uses without raising the inexact flag.
Single roundedHalfToEven(Single value) { return std::nearbyint(value); }

}  // namespace

ToneLength toneLength(Single duration) {
  if (!(duration >= 0.0f)) raiseError(error::IllegalFunctionCall);
  if (roundedHalfToEven(duration) >= kFirstTooLongDuration) raiseError(error::IllegalFunctionCall);
  if (duration == 0.0f) return {ToneAction::StopTones, 0};

  // The product is a Single, as the program's arithmetic is: 22 x 0.07 rounds to 2.
  const Single scaled = roundedHalfToEven(kUnitsPerClockTick * duration);
  const auto units = static_cast<std::uint32_t>(std::min(scaled, kMostUnits));
  if (units == 0) return {ToneAction::Nothing, 0};
  const std::uint32_t ticks = std::min(kLongestServiceTicks, units + units / 2);
  return {ToneAction::Queue, static_cast<std::uint16_t>(ticks)};
}

}  // namespace qzx
