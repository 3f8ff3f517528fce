#pragma once
// The operating-system calls of the PC speaker's input device, in one table that tests can
// replace.
#include <sys/types.h>

#include <cstddef>

namespace qzx::host {

struct PcSpeakerCalls {
  int (*open)(const char* path, int flags);
  // The event codes of one event type that the device takes, as a bit set (EVIOCGBIT).
  int (*eventBits)(int fd, unsigned type, unsigned long size, unsigned char* bits);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
};

// The host's own calls.
const PcSpeakerCalls& hostPcSpeakerCalls();

// The calls the PC speaker makes from now on: a copy of these (main routine only, while no
// speaker is open).
void usePcSpeakerCalls(const PcSpeakerCalls& calls);

}  // namespace qzx::host
