#pragma once
// The host's failures in the terms of the DOS file services: what kind of failure a call met
// decides the numbered error that data file access raises. The translation from the host's
// error numbers happens in exactly one place, hostErrorClass.
#include <cstdint>

namespace qzx::host {

// The operation that failed; the same error number can mean different things for each.
enum class HostOp {
  Open,     // opening an existing file, or looking a name up
  Create,   // making a new file in a directory
  Read,
  Write,
  Sync,     // flushing a file or a directory to the disk
  Close,
  Rename,   // putting a new file in the place of the old one
  Seek,
  Attributes,  // giving a new file the old one's owner and permission bits
};

enum class HostErrorClass : std::uint8_t {
  None,
  FileNotFound,      // DOS 2
  PathNotFound,      // DOS 3: a directory on the way is missing or is not a directory
  NoHandle,          // DOS 4: too many open files
  AccessDenied,      // DOS 5, extended error other than a sharing or lock violation
  SharingViolation,  // extended error 0x20 or 0x21: a busy file, a locked range
  NoDirectoryEntry,  // extended error 0x52: the directory cannot take another file
  DiskFull,          // a write cut short or refused for want of space or quota
  // The critical errors: DOS calls its critical-error handler for these.
  WriteProtected,  // critical 0: a read-only file system
  UnknownUnit,     // critical 1: no such device, or a device where a file was meant
  NotReady,        // critical 2: no medium
  UnknownMedia,    // critical 7: a wrong medium type
  OtherIo,         // any other critical error
  Other,           // anything else the host reports
};

HostErrorClass hostErrorClass(HostOp op, int error);

// Whether an exclusive creation met a name that is taken: the next name of our own is tried.
bool nameTaken(int error);

// Whether giving an unnamed file a name failed in the linking itself (its /proc entry missing
// or refused), not in the directory: a named file made at once may still succeed.
bool linkingRefused(int error);

}  // namespace qzx::host
