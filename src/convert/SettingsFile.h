#pragma once
// The settings file "QZX.DAT": version 1.0 has five records of 34 fields; version 1.1 keeps
// them and adds a sixth record of five Integers, 11, 1, 7, 1 and 0.
namespace qzx {

// Upgrades "QZX.DAT" in the current directory, or ends the run through raiseError.
void convertSettingsFile();

}  // namespace qzx
