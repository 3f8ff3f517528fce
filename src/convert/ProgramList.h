#pragma once
// The program list "PROGRAMS.DAT": one program entry per line, four String fields in
// version 1.0, and a fifth, empty one in version 1.1. At most 40 entries.
namespace qzx {

// Upgrades "PROGRAMS.DAT" in the current directory, or ends the run through raiseError.
void convertProgramList();

}  // namespace qzx
