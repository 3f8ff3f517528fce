#pragma once
// How each host starts the thread of a routine beside the main routine (Thread): POSIX holds
// its signals off for the new thread. Throws std::system_error where the host refuses one.
#include <functional>
#include <thread>

namespace qzx::host {

std::thread startThread(std::function<void()> routine);

}  // namespace qzx::host
