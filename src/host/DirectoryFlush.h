#pragma once
// A directory's entries flushed to the disk, so that a name made, changed or removed in it
// outlives a power loss.
#include <string>

#include "host/HostError.h"

namespace qzx::host {

// A directory that this process may not open, or a file system that does not flush
// directories (FAT, some network file systems), leaves its entries to the file system's own
// timing: no error. A device error is one.
HostErrorClass flushDirectory(const std::string& directory);

}  // namespace qzx::host
