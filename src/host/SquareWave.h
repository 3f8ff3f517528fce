#pragma once
// The samples of the speaker's square wave, for a speaker that renders them into a sound
// device (ALSA's, Windows' waveOut): a square wave at kTimerInputHertz / divisor hertz.
//
// Samples and time. Within a series (tones that follow each other without a gap) every tone
// boundary lies at an exact sample position, samplePosition(service ticks since the series
// began), so the lengths in samples add up to the series' length with no drift. A device
// plays kLeadSamples behind the player: a series begins with that much silence, which keeps
// the device from running dry between the player's wakes. The device never paces the player:
// samples it does not take in time are dropped when the next tone starts.
#include <array>
#include <cstdint>
#include <span>

namespace qzx::host {

class SquareWave {
 public:
  static constexpr unsigned kRate = 48000;
  static constexpr std::uint64_t kLeadSamples = kRate * 40 / 1000;

  bool inSeries() const { return inSeries_; }

  // A series begins with leadSamples of silence (the lead, less what the device still holds).
  void beginSeries(std::uint64_t leadSamples);

  // The next tone of the series starts now: what is left of the tone before is dropped; a
  // tone of the same divisor goes on in the phase where the one before stopped.
  void startTone(std::uint16_t divisor, std::uint16_t serviceTicks);

  // The series ends: what was not taken yet is dropped.
  void endSeries();

  // The samples due next (rendered here, at most a chunk); empty when none are left.
  std::span<const std::int16_t> pending();
  // The device took the first count samples of pending().
  void taken(std::size_t count);

 private:
  static constexpr std::size_t kChunkSamples = 1024;

  void render(std::size_t count);
  void dropPending();

  bool inSeries_ = false;
  bool toneStarted_ = false;
  std::uint64_t seriesTicks_ = 0;  // end of the tone being rendered, from the series' start
  std::uint64_t samplesLeft_ = 0;  // of the lead or the tone, not yet rendered
  std::uint16_t divisor_ = 0;
  double phase_ = 0.0;  // fraction of the period at the next sample
  std::array<std::int16_t, kChunkSamples> chunk_{};
  std::span<const std::int16_t> rendered_;  // rendered into chunk_, not yet taken
};

}  // namespace qzx::host
