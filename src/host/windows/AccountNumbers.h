#pragma once
// The accounts that own files, as the numbers the file logic compares (FileFacts::owner and
// group, FileCalls::effectiveUser). Windows names an account by a SID; the run gives each SID
// it meets a number of its own, the same one every time it meets it, so that two numbers are
// equal exactly where the SIDs are. The numbers hold within the run only and are never kept.
//
// The Administrators group and SYSTEM may do anything with any file, as root may on POSIX
// hosts: both are 0. A run whose new files one of them owns (its token's default owner: an
// elevated administrator's, where Windows is set so, and a service's) is 0 too.
#include <windows.h>

#include <cstdint>

namespace qzx::host {

std::uint32_t accountNumber(PSID sid);
// An owner that could not be read: a number of its own each time, equal to no account's, so
// that no file is taken for a user's by an owner nobody could see.
std::uint32_t unknownAccount();
// Who the run is: 0 where the owner its new files get is the Administrators group or SYSTEM,
// its token's user otherwise.
std::uint32_t runAccount();
// The group a file made by the run gets: its token's primary group.
std::uint32_t runGroup();

struct FileOwners {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// The owner and group of a file's security descriptor, read through a handle that may read it
// (READ_CONTROL). A volume that keeps no access rights (FAT) gives every file the run's own, as
// such a volume mounted on a POSIX host gives every file its mounter's. An owner that cannot be
// read is no one's.
FileOwners ownersOfFile(HANDLE file);

}  // namespace qzx::host
