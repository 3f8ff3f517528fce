#pragma once
// The replacement files that killed runs left behind. A run killed before its rename leaves
// its new file beside the data file; the data file itself is whole (old contents), and the
// leftover is never read as one, since its name is never a data file's name.
//
// A name in a directory is this program's own leftover, and is removed, only when all of
// these hold; anything else, however alike, is left alone:
// - it has exactly the replacement name pattern (ReplacementName.h);
// - the process id in it is not this process, and no process of that id is running (a
//   running one may be another run that is writing it now);
// - the name itself is a regular file (not a link, a directory or a device);
// - it belongs to the user this process runs as.
#include <cstdint>
#include <string>

namespace qzx::host {

// Removes this program's leftovers from the directory. Tidying is never a failure of the
// run: a directory that cannot be listed, or a name that cannot be removed, stays as it is.
void removeLeftoverReplacements(const std::string& directory);

// Whether a process of that id is running (one of another user counts too).
bool processRunning(std::uint32_t processId);

}  // namespace qzx::host
