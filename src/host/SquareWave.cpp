/*
 * Renders a square wave on demand, as chunks of 16-bit samples. beginSeries sets a length of
 * silence, startTone sets a tone's length and divisor, and pending and taken hand the samples out
 * through one shared chunk, refilled only once it is used up. The lead has to be rendered before
 * the first startTone, which overwrites samplesLeft_.
 */
#include "host/SquareWave.h"

#include <algorithm>

#include "host/Sound.h"

namespace qzx::host {
namespace {

constexpr std::int16_t kAmplitude = 8000;
constexpr std::int16_t kLow = -kAmplitude;
constexpr std::uint64_t kServiceTickPeriods = 2048;

std::uint64_t samplePosition(std::uint64_t serviceTicks) {
  // Multiplies before dividing, so the only rounding is the final one down to a whole sample.
  return serviceTicks * kServiceTickPeriods * SquareWave::kRate / kTimerInputHertz;
}

}  // namespace

void SquareWave::beginSeries(std::uint64_t leadSamples) {
  inSeries_ = true;
  toneStarted_ = false;
  seriesTicks_ = 0;
  divisor_ = 0;
  samplesLeft_ = leadSamples;
}

void SquareWave::startTone(std::uint16_t divisor, std::uint16_t serviceTicks) {
  const bool follows = toneStarted_;
  if (follows) dropPending();
  if (!follows || divisor != divisor_) phase_ = 0.0;
  toneStarted_ = true;
  divisor_ = divisor;
  const std::uint64_t end = seriesTicks_ + serviceTicks;
  samplesLeft_ = samplePosition(end) - samplePosition(seriesTicks_);
  seriesTicks_ = end;
}

void SquareWave::endSeries() {
  dropPending();
  inSeries_ = false;
}

std::span<const std::int16_t> SquareWave::pending() {
  if (rendered_.empty() && samplesLeft_ > 0) {
    render(static_cast<std::size_t>(std::min<std::uint64_t>(samplesLeft_, kChunkSamples)));
  }
  return rendered_;
}

// count must not exceed the size of the span that pending gave.
void SquareWave::taken(std::size_t count) { rendered_ = rendered_.subspan(count); }

// A square wave: the first half of each period high, the second low.
void SquareWave::render(std::size_t count) {
  // Divisor 0, set by beginSeries for the lead, gives silence and would otherwise divide by zero.
  const double step = divisor_ == 0 ? 0.0 : double(kTimerInputHertz) / divisor_ / kRate;
  for (std::size_t i = 0; i < count; ++i) {
    chunk_[i] = divisor_ == 0 ? std::int16_t{0} : (phase_ < 0.5 ? kAmplitude : kLow);
    phase_ += step;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
  samplesLeft_ -= count;
  rendered_ = std::span<const std::int16_t>{chunk_.data(), count};
}

void SquareWave::dropPending() {
  samplesLeft_ = 0;
  rendered_ = {};
}

}  // namespace qzx::host
