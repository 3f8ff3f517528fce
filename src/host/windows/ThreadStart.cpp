#include "host/ThreadStart.h"

namespace qzx::host {

// Console control events come on a thread of the console's own, never on this one, so the
// new thread needs nothing held off.
std::thread startThread(std::function<void()> routine) { return std::thread(std::move(routine)); }

}  // namespace qzx::host
