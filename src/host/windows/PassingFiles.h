#pragma once
// The passing names of the files made without a lasting one (FileCalls' unnamed files). Such a
// file is made under "QZ", six hex digits of its maker's process id, ".U" and a sequence
// number, and Windows deletes that name with the file's last handle: once it has its lasting
// name (a second link), only that one stays. A run that dies with its system (a power cut, a
// killed wineserver) never closes its handles, and the passing name stays.
//
// Its maker marks such a file at once (FileMarks.h) and locks one byte of it, beyond any file's
// end and beside the byte of the one-run lock, for as long as it lives. A later run removes a
// passing name only when all of these hold, checked through one handle, which then removes that
// very name (and only the name: a lasting name of the same file stays, without the mark):
// - the name has exactly the passing pattern;
// - it is a regular file (not a directory, a link or a device) of the user this run is;
// - it carries the passing mark;
// - no one holds the lock on it: its maker is gone.
// A volume without named streams takes no mark, and there nothing is ever removed.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qzx::host {

// "QZ001234.U05": the next passing name of this process, in the directory.
std::string nextPassingPath(const std::string& directory);
bool isPassingName(std::string_view name);

// Called on the new file's handle as soon as it is made. Either may fail (a volume without
// streams or locks); the file is then never proved the program's.
void markAsPassing(HANDLE file);

// Removes the passing names in the directory proven left behind. Tidying is never a failure:
// what cannot be listed, opened or removed stays as it is.
void removeLeftoverPassingFiles(const std::string& directory);

}  // namespace qzx::host
