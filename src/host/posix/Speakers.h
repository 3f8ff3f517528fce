#pragma once
// The speakers of the POSIX host, tried in this order by openFirstWorkingSpeaker:
// - PcSpeaker: the Linux input device of the PC speaker (a tone event of 1193182 / divisor
//   hertz), where the user may open it for writing;
// - AlsaSpeaker: ALSA's default playback device, the square wave (SquareWave) with each
//   tone's length exact in samples.
#include <memory>

#include "host/Sound.h"

namespace qzx::host {

// Each gives nothing when the device is missing, refused or fails to start; none prints.
std::unique_ptr<Speaker> openPcSpeaker();
std::unique_ptr<Speaker> openAlsaSpeaker();

// The PC speaker's tone events written to an open descriptor (an input device, or a pipe
// in tests); takes the descriptor over.
std::unique_ptr<Speaker> pcSpeakerOn(int descriptor);

}  // namespace qzx::host
