#pragma once
// The replacement files that killed runs left behind. A run killed before its rename leaves
// its new file beside the data file; the data file itself is whole (old contents), and the
// leftover is never read as one, since its name is never a data file's name.
//
// A name is no proof: a file is this program's own leftover, and is removed, only when all
// of these hold; anything else, however alike, is left alone:
// - it has exactly the replacement name pattern (ReplacementName.h);
// - the name itself is a regular file (not a link, a directory or a device) of the user
//   this process runs as;
// - it carries the replacement mark, which only this program writes (FileCalls.h);
// - no one holds a lock on it: its maker locks it from its creation until it stands in a
//   data file's place, so a lock held means a maker alive, in any PID namespace and on
//   any host that shares the lock;
// - the name still leads to the file that was checked, just before it is removed.
#include <string>

namespace qzx::host {

// Removes this program's leftovers from the directory. Tidying is never a failure of the
// run: a directory that cannot be listed, or a name that cannot be removed, stays as it is.
void removeLeftoverReplacements(const std::string& directory);

}  // namespace qzx::host
