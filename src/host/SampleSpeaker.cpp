#include "host/SampleSpeaker.h"

namespace qzx::host {

void SampleSpeaker::startTone(std::uint16_t divisor, std::uint16_t serviceTicks) {
  if (!wave_.inSeries()) beginSeries();
  wave_.startTone(divisor, serviceTicks);
  feed();
}

void SampleSpeaker::silence() {
  feed();
  wave_.endSeries();
}

void SampleSpeaker::cutOff() {
  wave_.endSeries();
  dropHeld();
}

// The silence of the lead, less what the device still holds of the series before (which
// plays first).
void SampleSpeaker::beginSeries() {
  prepare();
  const std::uint64_t held = samplesHeld();
  wave_.beginSeries(held < SquareWave::kLeadSamples ? SquareWave::kLeadSamples - held : 0);
  feed();
}

void SampleSpeaker::feed() {
  for (;;) {
    const std::span<const std::int16_t> samples = wave_.pending();
    if (samples.empty()) return;
    const std::size_t taken = write(samples);
    wave_.taken(taken);
    if (taken < samples.size()) return;  // the device is full for now
  }
}

}  // namespace qzx::host
