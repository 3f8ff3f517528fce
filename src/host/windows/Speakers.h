#pragma once
// The speakers of the Windows host, tried in this order by openFirstWorkingSpeaker.
#include <memory>

#include "host/Sound.h"

namespace qzx::host {

// Windows' default wave output device (waveOut), 16-bit samples; nothing where it is missing
// or refused.
std::unique_ptr<Speaker> openWaveOutSpeaker();

}  // namespace qzx::host
