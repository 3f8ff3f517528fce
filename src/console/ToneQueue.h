#pragma once
// The tone queue and the player's schedule: tones first in, first out, with room for 38,
// each starting when the one before it ends, and the foreground rule that keeps the program
// at most one tone ahead of the sound.
//
// Time: a series begins when a tone is queued while the player is idle, and every tone of
// the series starts at the series' start plus the lengths of the tones before it, in whole
// service ticks, so a long series does not drift from its schedule however late the player
// is woken. The series ends when the queue runs empty.
//
// Not thread-safe: its owner holds the tones' lock around every call, so that neither the
// player nor playTone ever sees half an entry.
#include <array>
#include <cstddef>
#include <cstdint>

#include "console/ServiceTick.h"
#include "host/Clock.h"
#include "host/Sound.h"

namespace qzx {

inline constexpr std::size_t kToneQueueRoom = 38;

struct Tone {
  std::uint16_t divisor = 0;       // 0: a silent tone
  std::uint16_t serviceTicks = 0;  // above 0
};

class ToneQueue {
 public:
  bool idle() const { return !sounding_; }
  std::size_t waiting() const { return count_; }

  // Brings the player up to now: a tone whose time is up makes way for the next one, and
  // an empty queue silences the speaker.
  void advanceTo(host::Instant now, host::Speaker& speaker);

  // Behind the waiting tones; an idle player starts it at once, beginning a series now.
  // Call after advanceTo(now), with room in the queue.
  void push(Tone tone, host::Instant now, host::Speaker& speaker);

  // The foreground rule, after advanceTo(now): playTone waits while two or more tones wait,
  // or while the sounding tone has two or more service ticks left. So no more than two ever
  // wait, far from the queue's room.
  bool mustWait(host::Instant now) const;

  // The first instant at which mustWait can turn false.
  host::Instant nextWaitCheck() const;

  // When the sounding tone ends; kNever while idle.
  host::Instant soundingEnds() const;

  // The sounding and the waiting tones are dropped; the player is idle.
  void dropAll();

 private:
  bool full() const { return count_ == ring_.size(); }
  void startNext(host::Speaker& speaker);

  std::array<Tone, kToneQueueRoom> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool sounding_ = false;
  host::Instant origin_{};       // the start of the series
  ServiceTicks soundingEnd_ = 0;  // the sounding tone's end, in service ticks from origin_
};

}  // namespace qzx
