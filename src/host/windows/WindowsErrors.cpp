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

// Windows' own numbers that mingw-w64's headers do not name.
constexpr unsigned long kVirusInfected = 225;  // a scanner refused the file
constexpr unsigned long kVirusDeleted = 226;   // a scanner refused the file and removed it
constexpr unsigned long kDeviceHardwareError = 483;
constexpr unsigned long kFileSystemLimitation = 665;  // a file the file system cannot grow
constexpr unsigned long kDiskQuotaExceeded = 1295;

// A code without a row is no condition the file logic knows (a bad parameter or buffer, a
// call the program should not have made): EPROTO, which no rule names, so the failure is
// DOS's "every other code".
constexpr int kUnknown = EPROTO;

// By the DOS failure each code is: the classes of host/HostError.h read the error numbers.
constexpr std::array kRows{
    // A name that leads to no file, or a way to it that is missing.
    Row{ERROR_FILE_NOT_FOUND, ENOENT},              // 2
    Row{ERROR_PATH_NOT_FOUND, ENOTDIR},             // 3: a directory on the way is missing
    Row{ERROR_INVALID_DRIVE, ENOTDIR},              // 15: no such drive, so no such path
    Row{ERROR_NO_MORE_FILES, ENOENT},               // 18
    Row{ERROR_BAD_NETPATH, ENOTDIR},                // 53
    Row{ERROR_BAD_NET_NAME, ENOTDIR},               // 67
    Row{ERROR_INVALID_NAME, ENOENT},                // 123: no file has such a name
    Row{ERROR_BAD_PATHNAME, ENOENT},                // 161
    Row{ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},  // 206
    Row{ERROR_DIRECTORY, ENOTDIR},                  // 267: a directory name that is none
    Row{ERROR_NO_UNICODE_TRANSLATION, ENOENT},      // 1113
    Row{ERROR_NO_NET_OR_BAD_PATH, ENOTDIR},         // 1203
    Row{ERROR_CANT_RESOLVE_FILENAME, ELOOP},        // 1921: too many links in a row
    // No handle left.
    Row{ERROR_TOO_MANY_OPEN_FILES, EMFILE},     // 4
    Row{ERROR_OUT_OF_STRUCTURES, ENFILE},       // 84
    Row{ERROR_NO_MORE_SEARCH_HANDLES, EMFILE},  // 113
    // Access refused, on this machine or by a server: "Path/File access error".
    Row{ERROR_ACCESS_DENIED, EACCES},          // 5: the read-only attribute, rights, a directory
    Row{ERROR_CURRENT_DIRECTORY, EACCES},      // 16
    Row{ERROR_NETWORK_ACCESS_DENIED, EACCES},  // 65
    Row{ERROR_INVALID_PASSWORD, EACCES},       // 86
    Row{ERROR_CHECKOUT_REQUIRED, EACCES},      // 221
    Row{ERROR_DELETE_PENDING, EACCES},         // 303: a file on its way out
    Row{ERROR_EA_ACCESS_DENIED, EACCES},       // 994
    Row{ERROR_SESSION_CREDENTIAL_CONFLICT, EACCES},  // 1219
    Row{ERROR_NOT_AUTHENTICATED, EACCES},            // 1244
    Row{ERROR_LOGIN_TIME_RESTRICTION, EACCES},       // 1239
    Row{ERROR_LOGIN_WKSTA_RESTRICTION, EACCES},      // 1240
    Row{ERROR_ACCESS_DISABLED_BY_POLICY, EACCES},    // 1260
    Row{ERROR_PRIVILEGE_NOT_HELD, EPERM},            // 1314
    Row{ERROR_LOGON_FAILURE, EACCES},                // 1326
    Row{ERROR_ACCOUNT_RESTRICTION, EACCES},          // 1327
    Row{ERROR_INVALID_LOGON_HOURS, EACCES},          // 1328
    Row{ERROR_PASSWORD_EXPIRED, EACCES},             // 1330
    Row{ERROR_ACCOUNT_DISABLED, EACCES},             // 1331
    Row{ERROR_LOGON_TYPE_NOT_GRANTED, EACCES},       // 1385
    Row{ERROR_ACCOUNT_EXPIRED, EACCES},              // 1793
    Row{ERROR_PASSWORD_MUST_CHANGE, EACCES},         // 1907
    Row{ERROR_ACCOUNT_LOCKED_OUT, EACCES},           // 1909
    Row{ERROR_CANT_ACCESS_FILE, EACCES},             // 1920
    Row{ERROR_FILE_ENCRYPTED, EACCES},               // 6002: encrypted for another user
    Row{ERROR_FILE_READ_ONLY, EACCES},               // 6009
    // The file or the way to it held by someone else, for now: "Permission denied".
    Row{ERROR_SHARING_VIOLATION, EBUSY},  // 32: another program has the file open
    Row{ERROR_LOCK_VIOLATION, EAGAIN},    // 33: a range locked by another run
    Row{ERROR_NETWORK_BUSY, EBUSY},       // 54
    Row{ERROR_TOO_MANY_CMDS, EBUSY},      // 56
    Row{ERROR_TOO_MANY_NAMES, EBUSY},     // 68
    Row{ERROR_TOO_MANY_SESS, EBUSY},      // 69
    Row{ERROR_SHARING_PAUSED, EBUSY},     // 70
    Row{ERROR_REQ_NOT_ACCEP, EBUSY},      // 71: the server takes no more connections
    Row{ERROR_REDIR_PAUSED, EBUSY},       // 72
    Row{ERROR_DRIVE_LOCKED, EBUSY},       // 108
    Row{ERROR_BUSY_DRIVE, EBUSY},         // 142
    Row{ERROR_PATH_BUSY, EBUSY},          // 148
    Row{ERROR_LOCK_FAILED, EAGAIN},       // 167
    Row{ERROR_BUSY, EBUSY},               // 170
    Row{ERROR_FILE_CHECKED_OUT, EBUSY},   // 220: checked out by another user
    Row{kVirusInfected, ETXTBSY},         // 225: held back as a file in use is
    Row{kVirusDeleted, ETXTBSY},          // 226
    Row{ERROR_USER_MAPPED_FILE, EBUSY},   // 1224
    Row{ERROR_DEVICE_IN_USE, EBUSY},      // 2404
    // No room: a full directory when a file is made, a full disk when bytes go to it.
    Row{ERROR_HANDLE_DISK_FULL, ENOSPC},     // 39
    Row{ERROR_FILE_EXISTS, EEXIST},          // 80
    Row{ERROR_CANNOT_MAKE, ENOSPC},          // 82: no free directory entry
    Row{ERROR_DISK_FULL, ENOSPC},            // 112
    Row{ERROR_ALREADY_EXISTS, EEXIST},       // 183
    Row{ERROR_FILE_TOO_LARGE, EFBIG},        // 223
    Row{ERROR_DISK_TOO_FRAGMENTED, ENOSPC},  // 302
    Row{kFileSystemLimitation, EFBIG},       // 665
    Row{ERROR_TOO_MANY_LINKS, EMLINK},       // 1142
    Row{kDiskQuotaExceeded, EDQUOT},         // 1295
    // The critical errors of a disk: write protection, no such unit, no medium, a wrong one.
    Row{ERROR_WRITE_PROTECT, EROFS},                 // 19: critical error 0
    Row{ERROR_BAD_UNIT, ENODEV},                     // 20: critical error 1
    Row{ERROR_BAD_DEV_TYPE, ENODEV},                 // 66
    Row{ERROR_DEVICE_NOT_CONNECTED, ENODEV},         // 1167
    Row{ERROR_BAD_DEVICE, ENODEV},                   // 1200
    Row{ERROR_DEVICE_REMOVED, ENODEV},               // 1617
    Row{ERROR_NOT_READY, ENOMEDIUM},                 // 21: critical error 2
    Row{ERROR_NO_MEDIA_IN_DRIVE, ENOMEDIUM},         // 1112
    Row{ERROR_MAGAZINE_NOT_PRESENT, ENOMEDIUM},      // 1163
    Row{ERROR_DEVICE_DOOR_OPEN, ENOMEDIUM},          // 1166
    Row{ERROR_NOT_DOS_DISK, EMEDIUMTYPE},            // 26: critical error 7
    Row{ERROR_UNRECOGNIZED_VOLUME, EMEDIUMTYPE},     // 1005
    Row{ERROR_DEVICE_NOT_PARTITIONED, EMEDIUMTYPE},  // 1107
    Row{ERROR_UNRECOGNIZED_MEDIA, EMEDIUMTYPE},      // 1785
    // Every other fault of a device, a medium or the system under them: "Device I/O error".
    Row{ERROR_BAD_COMMAND, EIO},                     // 22
    Row{ERROR_CRC, EIO},                             // 23
    Row{ERROR_BAD_LENGTH, EIO},                      // 24
    Row{ERROR_SEEK, EIO},                            // 25
    Row{ERROR_SECTOR_NOT_FOUND, EIO},                // 27
    Row{ERROR_WRITE_FAULT, EIO},                     // 29
    Row{ERROR_READ_FAULT, EIO},                      // 30
    Row{ERROR_GEN_FAILURE, EIO},                     // 31
    Row{ERROR_WRONG_DISK, EIO},                      // 34: critical error 15, a disk changed
    Row{ERROR_FAIL_I24, EIO},                        // 83
    Row{ERROR_DISK_CHANGE, EIO},                     // 107
    Row{ERROR_SEM_TIMEOUT, EIO},                     // 121: a device or a server too slow
    Row{kDeviceHardwareError, EIO},                  // 483
    Row{ERROR_OPERATION_ABORTED, EIO},               // 995
    Row{ERROR_FILE_INVALID, ESTALE},                 // 1006: the file's volume went away
    Row{ERROR_END_OF_MEDIA, EIO},                    // 1100
    Row{ERROR_FILEMARK_DETECTED, EIO},               // 1101
    Row{ERROR_BEGINNING_OF_MEDIA, EIO},              // 1102
    Row{ERROR_SETMARK_DETECTED, EIO},                // 1103
    Row{ERROR_NO_DATA_DETECTED, EIO},                // 1104
    Row{ERROR_PARTITION_FAILURE, EIO},               // 1105
    Row{ERROR_INVALID_BLOCK_LENGTH, EIO},            // 1106
    Row{ERROR_UNABLE_TO_LOCK_MEDIA, EIO},            // 1108
    Row{ERROR_UNABLE_TO_UNLOAD_MEDIA, EIO},          // 1109
    Row{ERROR_MEDIA_CHANGED, EIO},                   // 1110: critical error 15
    Row{ERROR_BUS_RESET, EIO},                       // 1111
    Row{ERROR_IO_DEVICE, EIO},                       // 1117
    Row{ERROR_FLOPPY_ID_MARK_NOT_FOUND, EIO},        // 1122
    Row{ERROR_FLOPPY_WRONG_CYLINDER, EIO},           // 1123
    Row{ERROR_FLOPPY_UNKNOWN_ERROR, EIO},            // 1124
    Row{ERROR_FLOPPY_BAD_REGISTERS, EIO},            // 1125
    Row{ERROR_DISK_RECALIBRATE_FAILED, EIO},         // 1126
    Row{ERROR_DISK_OPERATION_FAILED, EIO},           // 1127
    Row{ERROR_DISK_RESET_FAILED, EIO},               // 1128
    Row{ERROR_EOM_OVERFLOW, EIO},                    // 1129
    Row{ERROR_DEVICE_REINITIALIZATION_NEEDED, EIO},  // 1164
    Row{ERROR_DEVICE_REQUIRES_CLEANING, EIO},        // 1165
    Row{ERROR_FILE_CORRUPT, EUCLEAN},                // 1392
    Row{ERROR_DISK_CORRUPT, EUCLEAN},                // 1393
    // The system's own resources for a transfer used up: the transfer fails as a device's.
    Row{ERROR_NO_SYSTEM_RESOURCES, EIO},         // 1450
    Row{ERROR_NONPAGED_SYSTEM_RESOURCES, EIO},   // 1451
    Row{ERROR_PAGED_SYSTEM_RESOURCES, EIO},      // 1452
    Row{ERROR_WORKING_SET_QUOTA, EIO},           // 1453
    Row{ERROR_PAGEFILE_QUOTA, EIO},              // 1454
    Row{ERROR_TIMEOUT, EIO},                     // 1460
    Row{ERROR_NOT_ENOUGH_QUOTA, EIO},            // 1816
    Row{ERROR_FILE_OFFLINE, EIO},                // 4350: its data on storage not at hand
    Row{ERROR_REMOTE_STORAGE_NOT_ACTIVE, EIO},   // 4351
    Row{ERROR_REMOTE_STORAGE_MEDIA_ERROR, EIO},  // 4352
    // A network or a server that fails on the way to the file.
    Row{ERROR_REM_NOT_LIST, EREMOTEIO},              // 51
    Row{ERROR_DUP_NAME, EREMOTEIO},                  // 52
    Row{ERROR_DEV_NOT_EXIST, ESTALE},                // 55: the share is no longer there
    Row{ERROR_ADAP_HDW_ERR, EREMOTEIO},              // 57
    Row{ERROR_BAD_NET_RESP, EREMOTEIO},              // 58
    Row{ERROR_UNEXP_NET_ERR, EREMOTEIO},             // 59
    Row{ERROR_BAD_REM_ADAP, EREMOTEIO},              // 60
    Row{ERROR_NETNAME_DELETED, ESTALE},              // 64
    Row{ERROR_NET_WRITE_FAULT, EREMOTEIO},           // 88
    Row{ERROR_VC_DISCONNECTED, ESTALE},              // 240
    Row{ERROR_NOT_ENOUGH_SERVER_MEMORY, EREMOTEIO},  // 1130
    Row{ERROR_CONNECTION_UNAVAIL, ESTALE},           // 1201
    Row{ERROR_NO_NETWORK, EREMOTEIO},                // 1222
    Row{ERROR_NETWORK_UNREACHABLE, EREMOTEIO},       // 1231
    Row{ERROR_HOST_UNREACHABLE, EREMOTEIO},          // 1232
    Row{ERROR_PROTOCOL_UNREACHABLE, EREMOTEIO},      // 1233
    Row{ERROR_PORT_UNREACHABLE, EREMOTEIO},          // 1234
    Row{ERROR_REQUEST_ABORTED, EREMOTEIO},           // 1235
    Row{ERROR_CONNECTION_ABORTED, EREMOTEIO},        // 1236
    Row{ERROR_HOST_DOWN, EREMOTEIO},                 // 1256
    Row{ERROR_CSCSHARE_OFFLINE, ESTALE},             // 1262
    Row{ERROR_NOT_CONNECTED, ESTALE},                // 2250
    // Calls and places that do not offer what was asked: what the file logic works around.
    Row{ERROR_INVALID_FUNCTION, EINVAL},         // 1: a call the file system does not offer
    Row{ERROR_INVALID_HANDLE, EBADF},            // 6
    Row{ERROR_NOT_ENOUGH_MEMORY, ENOMEM},        // 8
    Row{ERROR_OUTOFMEMORY, ENOMEM},              // 14
    Row{ERROR_NOT_SAME_DEVICE, EXDEV},           // 17
    Row{ERROR_SHARING_BUFFER_EXCEEDED, ENOLCK},  // 36
    Row{ERROR_NOT_SUPPORTED, EOPNOTSUPP},        // 50
    Row{ERROR_INVALID_PARAMETER, EINVAL},        // 87
    Row{ERROR_CALL_NOT_IMPLEMENTED, ENOSYS},     // 120
    Row{ERROR_INVALID_LEVEL, EINVAL},            // 124: an information class not offered
    Row{ERROR_DIR_NOT_EMPTY, ENOTEMPTY},         // 145
};

constexpr bool eachCodeOnce() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    for (std::size_t j = i + 1; j < kRows.size(); ++j) {
      if (kRows[i].windowsError == kRows[j].windowsError) return false;
    }
  }
  return true;
}
static_assert(eachCodeOnce(), "a second row for a code would never be read");

}  // namespace

int errorNumberOf(unsigned long windowsError) {
  for (const Row& row : kRows) {
    if (row.windowsError == windowsError) return row.errorNumber;
  }
  return kUnknown;
}

}  // namespace qzx::host
