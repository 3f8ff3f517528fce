#pragma once
// The rollback copy of a data file that is rewritten in place: its old and new contents, kept
// on the disk for as long as the file may hold a mixture of the two, so that a run killed or
// cut off by a power loss in that span is healed by the next one.
//
// Where it lives, and so how it is paired with its file: by place, never by the numbers the
// system hands out. Beside the data file, under a name made from the file's own name, where
// the directory takes a new file; otherwise in the user's state directory (StateDirectory.h)
// under a name made from the file's whole path, which its header holds. What it holds and its
// names: RollbackFormat.h.
//
// Its order on the disk: the start (header and old contents) is written unnamed where the
// file system allows (O_TMPFILE), flushed, and only then named, and the name flushed; the end
// (the new contents) is appended, flushed and read back before the first byte of the data
// file is overwritten. A killed run leaves a whole copy, an unfinished one or none; the next
// run's recovery: RollbackRecovery.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failure/SharedTypes.h"
#include "host/HostError.h"
#include "rewrite/HostFile.h"

namespace qzx::host {

// Where a data file's copies may be, and what their headers must name.
struct CopyPlaces {
  std::string directory;  // the data file's own directory
  std::string fileName;   // its name there
  std::string wholePath;  // from the root, links followed; empty where the host cannot tell
};

CopyPlaces copyPlacesOf(const WriteTarget& target);
CopyPlaces copyPlacesAt(const std::string& directory, const std::string& fileName);

// One place of a data file's copies and the names it gives them.
struct CopyPlace {
  bool beside = true;  // else in the state directory
  std::string directory;
  std::function<std::string(unsigned sequence)> name;
};

// Beside the file first; the state directory only for a file whose whole path is known.
std::vector<CopyPlace> copyPlacesFor(const CopyPlaces& places);

struct RollbackCopy {
  std::string path;       // empty: no copy could be written anywhere
  std::string directory;  // the directory it is named in
  FileIdentity identity;  // of the copy itself: only this file is ever removed under its name
  int fd = -1;            // open from its start to its end
  std::vector<Byte> start;
};

struct SavedCopy {
  HostErrorClass error = HostErrorClass::None;
  RollbackCopy copy;
};

// Writes and flushes the start of the copy for the data file as read (its facts as hints).
// Where every place refuses it for want of room or rights (a full disk, a read-only
// directory and no usable home), the answer is no error and no copy. Any other failure (a
// device error) is an error, and nothing is left.
SavedCopy saveRollbackCopy(const CopyPlaces& places, const FileFacts& dataFile, Bytes oldContents);

// Appends the new contents, flushes the copy and reads it back: only then may the data file
// be overwritten. A copy read back otherwise than written is a device error.
HostErrorClass completeRollbackCopy(RollbackCopy& copy, Bytes newContents);

struct RemovedCopy {
  bool removed = false;  // the name is gone; a failure after it is the directory's flush
  HostErrorClass error = HostErrorClass::None;
};

// Closes the copy and removes it if its name still leads to it, then flushes its directory.
RemovedCopy removeRollbackCopy(RollbackCopy& copy);

// Fills `into` from the offset as far as the file goes, a block of 512 bytes to a call as data
// files are read: the count read, or nothing on a failure.
std::optional<std::size_t> readFrom(int fd, std::span<Byte> into, std::uint64_t offset);

// Every byte at the offset, a block of 512 bytes to a call as data files are written; a short
// count is followed by the rest, until no byte more will go (a full disk).
HostErrorClass writeAt(int fd, Bytes bytes, std::uint64_t offset);

// The file open for reading and writing, read back from its start: exactly `expected`, or a
// device error (a file system that dropped a write without a word).
HostErrorClass readBackEquals(int fd, Bytes expected);

// Puts the old contents back over a data file open for reading and writing: the first
// `overwritten` bytes written again (the rest were never touched), the file cut to the old
// length, flushed, and read back. Needs no new room: every byte goes where a byte of the file
// already was.
HostErrorClass putBackOldContents(int fd, Bytes oldContents, std::uint64_t overwritten);

}  // namespace qzx::host
