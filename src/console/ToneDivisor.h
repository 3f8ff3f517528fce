#pragma once
// The timer divisor of a tone: the PC speaker's channel 2 counts its 1.193182 MHz input down
// by the divisor, so the square wave sounds at about 1193180 / divisor hertz.
#include <cstdint>

#include "failure/SharedTypes.h"

namespace qzx {

// Divisor 0 stands for a silent tone.
inline constexpr std::uint16_t kSilentDivisor = 0;

// 37 to 32767 hertz: 1193180 / frequency, fractions dropped (32248 down to 36); 0 hertz: a
// silent tone. Error 5 for 1 to 36 hertz and for negative frequencies.
std::uint16_t toneDivisor(Integer frequency);

}  // namespace qzx
