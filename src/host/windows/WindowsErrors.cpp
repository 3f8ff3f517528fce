#include "host/windows/WindowsErrors.h"

#include <windows.h>

#include <array>

#include "host/ErrorNumbers.h"

namespace qzx::host {
namespace {

struct Row {
  unsigned long windowsError;
  int errorNumber;
};

// Windows' own number for a used-up quota, which mingw-w64's headers do not name.
constexpr unsigned long kDiskQuotaExceeded = 1295;

// A code without a row is no condition the file logic knows: EPROTO, which no rule names.
constexpr int kUnknown = EPROTO;

constexpr std::array kRows{
    Row{ERROR_INVALID_FUNCTION, EINVAL},         // 1: a call the file system does not offer
    Row{ERROR_FILE_NOT_FOUND, ENOENT},           // 2
    Row{ERROR_PATH_NOT_FOUND, ENOTDIR},          // 3: a directory on the way is missing
    Row{ERROR_TOO_MANY_OPEN_FILES, EMFILE},      // 4
    Row{ERROR_ACCESS_DENIED, EACCES},            // 5: the read-only attribute, rights, a directory
    Row{ERROR_INVALID_HANDLE, EBADF},            // 6
    Row{ERROR_NOT_ENOUGH_MEMORY, ENOMEM},        // 8
    Row{ERROR_OUTOFMEMORY, ENOMEM},              // 14
    Row{ERROR_INVALID_DRIVE, ENOTDIR},           // 15: no such drive, so no such path
    Row{ERROR_NOT_SAME_DEVICE, EXDEV},           // 17
    Row{ERROR_NO_MORE_FILES, ENOENT},            // 18
    Row{ERROR_WRITE_PROTECT, EROFS},             // 19: critical error 0
    Row{ERROR_BAD_UNIT, ENODEV},                 // 20: critical error 1
    Row{ERROR_NOT_READY, ENOMEDIUM},             // 21: critical error 2
    Row{ERROR_BAD_COMMAND, EIO},                 // 22
    Row{ERROR_CRC, EIO},                         // 23
    Row{ERROR_BAD_LENGTH, EIO},                  // 24
    Row{ERROR_SEEK, EIO},                        // 25
    Row{ERROR_NOT_DOS_DISK, EMEDIUMTYPE},        // 26: critical error 7
    Row{ERROR_SECTOR_NOT_FOUND, EIO},            // 27
    Row{ERROR_WRITE_FAULT, EIO},                 // 29
    Row{ERROR_READ_FAULT, EIO},                  // 30
    Row{ERROR_GEN_FAILURE, EIO},                 // 31
    Row{ERROR_SHARING_VIOLATION, EBUSY},         // 32: another program has the file open
    Row{ERROR_LOCK_VIOLATION, EAGAIN},           // 33: a range locked by another run
    Row{ERROR_WRONG_DISK, EMEDIUMTYPE},          // 34
    Row{ERROR_SHARING_BUFFER_EXCEEDED, ENOLCK},  // 36
    Row{ERROR_HANDLE_DISK_FULL, ENOSPC},         // 39
    Row{ERROR_NOT_SUPPORTED, EOPNOTSUPP},        // 50
    Row{ERROR_BAD_NETPATH, ENOTDIR},             // 53
    Row{ERROR_NETNAME_DELETED, ESTALE},          // 64
    Row{ERROR_BAD_NET_NAME, ENOTDIR},            // 67
    Row{ERROR_FILE_EXISTS, EEXIST},              // 80
    Row{ERROR_CANNOT_MAKE, ENOSPC},              // 82: no free directory entry
    Row{ERROR_INVALID_PARAMETER, EINVAL},        // 87
    Row{ERROR_DRIVE_LOCKED, EBUSY},              // 108
    Row{ERROR_DISK_FULL, ENOSPC},                // 112
    Row{ERROR_CALL_NOT_IMPLEMENTED, ENOSYS},     // 120
    Row{ERROR_INVALID_NAME, ENOENT},             // 123: no file has such a name
    Row{ERROR_DIR_NOT_EMPTY, ENOTEMPTY},         // 145
    Row{ERROR_BAD_PATHNAME, ENOENT},             // 161
    Row{ERROR_BUSY, EBUSY},                      // 170
    Row{ERROR_ALREADY_EXISTS, EEXIST},           // 183
    Row{ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},  // 206
    Row{ERROR_DIRECTORY, ENOTDIR},                  // 267: a directory name that is none
    Row{ERROR_FILE_INVALID, ESTALE},                // 1006: the file's volume went away
    Row{ERROR_NO_UNICODE_TRANSLATION, ENOENT},      // 1113
    Row{ERROR_IO_DEVICE, EIO},                      // 1117
    Row{ERROR_USER_MAPPED_FILE, EBUSY},             // 1224
    Row{ERROR_CANT_ACCESS_FILE, EACCES},            // 1920
    Row{ERROR_CANT_RESOLVE_FILENAME, ELOOP},        // 1921: too many links in a row
    Row{kDiskQuotaExceeded, EDQUOT},                // 1295
    Row{ERROR_FILE_CORRUPT, EUCLEAN},               // 1392
    Row{ERROR_DISK_CORRUPT, EUCLEAN},               // 1393
};

}  // namespace

int errorNumberOf(unsigned long windowsError) {
  for (const Row& row : kRows) {
    if (row.windowsError == windowsError) return row.errorNumber;
  }
  return kUnknown;
}

}  // namespace qzx::host
