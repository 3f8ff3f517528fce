#pragma once
// How long a tone lasts, from its duration in clock ticks (18.2 a second).
//
// The duration is counted in units of one and a half service ticks: 22 x duration, rounded
// to the nearest integer with halves to even, at most 65535; the tone then lasts
// units + units/2 service ticks, at most 65535 (33 service ticks per clock tick). A duration
// of zero stops the tones; one so short that it makes no unit does nothing at all.
#include <cstdint>

#include "failure/SharedTypes.h"

namespace qzx {

enum class ToneAction { StopTones, Nothing, Queue };

struct ToneLength {
  ToneAction action = ToneAction::Nothing;
  std::uint16_t serviceTicks = 0;  // above 0 exactly when action is Queue

  friend bool operator==(const ToneLength&, const ToneLength&) = default;
};

// Error 5 for a negative duration (or not a number) and for one that rounds to 65536 or more.
ToneLength toneLength(Single duration);

}  // namespace qzx
