#pragma once
// Tones: a queue of (frequency, length) and a player that sounds them one after the other
// beside the main routine.
#include <source_location>

#include "failure/SharedTypes.h"

namespace qzx {

// The start-up step: the player starts, and its stop fills the end-of-run slot and is
// registered to run on every way out.
void setUpTonePlayer();

// Queues a tone of frequency hertz lasting duration clock ticks and returns at once, after
// the foreground wait. Error 5 for a duration or frequency out of range.
void playTone(Integer frequency, Single duration,
              const std::source_location& where = std::source_location::current());

// Drops the sounding and the waiting tones and silences the player.
void stopTones();

// Returns when no tone sounds or waits (the bell byte waits for this).
void waitForTonesToEnd();

}  // namespace qzx
