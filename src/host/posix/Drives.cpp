// One tree of directories: a colon is a byte of a name like any other, and DOS refuses it.
#include "host/Drives.h"

namespace qzx::host {

bool namesHaveDrives() { return false; }

}  // namespace qzx::host
