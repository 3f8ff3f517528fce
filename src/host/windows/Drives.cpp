// "C:\MENU\QZX.DAT", and "C:QZX.DAT" for the file in drive C's current directory, as on DOS.
#include "host/Drives.h"

namespace qzx::host {

bool namesHaveDrives() { return true; }

}  // namespace qzx::host
