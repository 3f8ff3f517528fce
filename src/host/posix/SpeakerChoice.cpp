/*
 * Opens the host's speaker and falls back to a silent one, so the result is never null.
 */
#include "host/posix/Speakers.h"

namespace qzx::host {

std::unique_ptr<Speaker> openFirstWorkingSpeaker() {
  if (auto speaker = openPcSpeaker()) return speaker;
  if (auto speaker = openAlsaSpeaker()) return speaker;
  return std::make_unique<SilentSpeaker>();
}

}  // namespace qzx::host
