#pragma once
// What a file name means on this host. There are no drive letters and no 8.3 names: a name
// is that file in the current directory, or the path it gives, with a backslash taken as the
// separator like a slash. What still applies: an empty name is error 52; a name whose fifth
// character is a colon after one of the old device names (KYBD, SCRN, CONS, COM1, COM2,
// LPT1, LPT2, LPT3, PIPE, any letter case) names a device, which fails later with 68; the
// wildcards, the control bytes, the bytes from 0x7F up and " + , : ; < = > [ ] | are error 64.
// Letter case is kept: this host's names are case-sensitive.
#include <string>

#include "failure/String.h"

namespace qzx {

struct FileName {
  bool device = false;  // a device name; path is empty
  std::string path;
};

// Raises 52 or 64 as above.
FileName resolveFileName(const String& name);

}  // namespace qzx
