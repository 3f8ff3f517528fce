#include "host/Clock.h"

#include <thread>

namespace qzx::host {

void pauseFor(std::chrono::nanoseconds span) { std::this_thread::sleep_for(span); }

}  // namespace qzx::host
