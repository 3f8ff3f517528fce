/*
 * Keeps the waiting tones in a ring and works out from the clock which tone should be sounding.
 * push and advanceTo both start tones through startNext, which takes the tone out of the ring, so
 * the count leaves out the sounding one.
 */
#include "console/ToneQueue.h"

#include <cassert>

namespace qzx {

void ToneQueue::startNext(host::Speaker& speaker) {
  const Tone tone = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  soundingEnd_ += tone.serviceTicks;
  sounding_ = true;
  speaker.startTone(tone.divisor, tone.serviceTicks);
}

void ToneQueue::advanceTo(host::Instant now, host::Speaker& speaker) {
  // A late call can pass several ends: with ends at ticks 3 and 5 and the clock at 6, the second
  // tone is started and then silenced in this one call.
  while (sounding_ && ticksBetween(origin_, now) >= soundingEnd_) {
    if (count_ > 0) {
      startNext(speaker);
    } else {
      sounding_ = false;
      speaker.silence();
    }
  }
}

void ToneQueue::push(Tone tone, host::Instant now, host::Speaker& speaker) {
  assert(!full() && tone.serviceTicks > 0);
  ring_[(head_ + count_) % ring_.size()] = tone;
  ++count_;
  if (sounding_) return;
  origin_ = now;
  soundingEnd_ = 0;
  startNext(speaker);
}

bool ToneQueue::mustWait(host::Instant now) const {
  if (!sounding_) return false;
  const ServiceTicks left = soundingEnd_ - ticksBetween(origin_, now);
  return count_ >= 2 || left >= 2;
}

host::Instant ToneQueue::nextWaitCheck() const {
  if (!sounding_) return host::Instant{};
  if (count_ >= 2) return soundingEnds();
  // One tick left no longer makes playTone wait, so an end at tick 10 is checked at tick 9.
  return instantOfTick(origin_, soundingEnd_ - 1);
}

host::Instant ToneQueue::soundingEnds() const {
  return sounding_ ? instantOfTick(origin_, soundingEnd_) : host::kNever;
}

void ToneQueue::dropAll() {
  head_ = 0;
  count_ = 0;
  sounding_ = false;
}

}  // namespace qzx
