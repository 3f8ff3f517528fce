#pragma once
// The sound device behind the tone player: a square-wave generator that is switched to a
// tone or off. The player times the tones on its clock and tells the speaker when each one
// starts; a speaker never paces the player.
//
// Each host tries its own speakers in order (posix/Speakers.h: the PC speaker's input device,
// then ALSA; windows/Speakers.h: waveOut), silence last: the SilentSpeaker, where nothing is
// heard and the timing stays the same. A speaker is released (the sound stopped, the device
// closed) when it is destroyed.
#include <cstdint>
#include <memory>

namespace qzx::host {

// The timer input of the PC: a divisor d gives a square wave of kTimerInputHertz / d.
inline constexpr std::uint32_t kTimerInputHertz = 1193182;

class Speaker {
 public:
  virtual ~Speaker() = default;

  // A tone starts now and lasts serviceTicks (each 2048 / kTimerInputHertz s) unless the
  // player says otherwise first. Divisor 0: a silent tone of that length.
  virtual void startTone(std::uint16_t divisor, std::uint16_t serviceTicks) = 0;

  // Called by the player while a tone sounds, at least every kFeedServiceTicks: a speaker
  // that renders samples tops up the device here.
  virtual void keepSounding() {}

  // The last tone of a series has ended: the speaker goes quiet after it.
  virtual void silence() = 0;

  // The tones are stopped: whatever still sounds is cut off at once.
  virtual void cutOff() { silence(); }
};

inline constexpr std::uint16_t kFeedServiceTicks = 8;

class SilentSpeaker final : public Speaker {
 public:
  void startTone(std::uint16_t, std::uint16_t) override {}
  void silence() override {}
};

// The first speaker that works, silence at the end.
std::unique_ptr<Speaker> openFirstWorkingSpeaker();

}  // namespace qzx::host
