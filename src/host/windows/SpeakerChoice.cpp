/*
 * Falls back to a SilentSpeaker when wave output fails, so callers never get null.
 */
#include "host/Sound.h"
#include "host/windows/Speakers.h"

namespace qzx::host {

std::unique_ptr<Speaker> openFirstWorkingSpeaker() {
  if (auto speaker = openWaveOutSpeaker()) return speaker;
  return std::make_unique<SilentSpeaker>();
}

}  // namespace qzx::host
