#include "host/HostError.h"

#include <array>

#include "host/ErrorNumbers.h"

namespace qzx::host {
namespace {

enum OpMask : unsigned {
  kOpen = 1u << static_cast<unsigned>(HostOp::Open),
  kCreate = 1u << static_cast<unsigned>(HostOp::Create),
  kWriting = (1u << static_cast<unsigned>(HostOp::Write)) |
             (1u << static_cast<unsigned>(HostOp::Sync)) |
             (1u << static_cast<unsigned>(HostOp::Close)) |
             (1u << static_cast<unsigned>(HostOp::Rename)),
  kAny = ~0u,
};

struct Row {
  int error;
  unsigned ops;
  HostErrorClass meaning;
};

// First matching row wins. A missing name is "file not found" where a file is looked up, and
// "path not found" where a file is made or moved (its directory has gone). Want of space is a
// full directory when a file is made and a full disk when bytes go to it.
constexpr std::array kRows{
    Row{ENOENT, kOpen, HostErrorClass::FileNotFound},
    Row{ENOENT, kAny, HostErrorClass::PathNotFound},
    Row{ENOTDIR, kAny, HostErrorClass::PathNotFound},
    Row{ENAMETOOLONG, kAny, HostErrorClass::PathNotFound},
    Row{ELOOP, kAny, HostErrorClass::PathNotFound},
    Row{EMFILE, kAny, HostErrorClass::NoHandle},
    Row{ENFILE, kAny, HostErrorClass::NoHandle},
    Row{EACCES, kAny, HostErrorClass::AccessDenied},
    Row{EPERM, kAny, HostErrorClass::AccessDenied},
    Row{EISDIR, kAny, HostErrorClass::AccessDenied},
    Row{ETXTBSY, kAny, HostErrorClass::SharingViolation},
    Row{EBUSY, kAny, HostErrorClass::SharingViolation},
    Row{EAGAIN, kAny, HostErrorClass::SharingViolation},  // a lock held on the file
    Row{ENOSPC, kCreate, HostErrorClass::NoDirectoryEntry},
    Row{EDQUOT, kCreate, HostErrorClass::NoDirectoryEntry},
    Row{EMLINK, kCreate, HostErrorClass::NoDirectoryEntry},
    Row{EEXIST, kCreate, HostErrorClass::NoDirectoryEntry},  // no free name for a new file
    Row{ENOSPC, kWriting, HostErrorClass::DiskFull},
    Row{EDQUOT, kWriting, HostErrorClass::DiskFull},
    Row{EFBIG, kWriting, HostErrorClass::DiskFull},
    Row{EROFS, kAny, HostErrorClass::WriteProtected},
    Row{ENXIO, kAny, HostErrorClass::UnknownUnit},
    Row{ENODEV, kAny, HostErrorClass::UnknownUnit},
    Row{ENOMEDIUM, kAny, HostErrorClass::NotReady},
    Row{EMEDIUMTYPE, kAny, HostErrorClass::UnknownMedia},
    Row{EIO, kAny, HostErrorClass::OtherIo},
    Row{ESTALE, kAny, HostErrorClass::OtherIo},
    Row{EREMOTEIO, kAny, HostErrorClass::OtherIo},
    Row{EBADMSG, kAny, HostErrorClass::OtherIo},  // a checksum that does not match
    Row{EUCLEAN, kAny, HostErrorClass::OtherIo},  // a damaged file system
};

}  // namespace

HostErrorClass hostErrorClass(HostOp op, int error) {
  if (error == 0) return HostErrorClass::None;
  const unsigned bit = 1u << static_cast<unsigned>(op);
  for (const Row& row : kRows) {
    if (row.error == error && (row.ops & bit) != 0) return row.meaning;
  }
  return HostErrorClass::Other;
}

bool nameTaken(int error) { return error == EEXIST; }

bool linkingRefused(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EACCES:
    case EPERM:
    case EXDEV:
    case EINVAL:
    case EOPNOTSUPP: return true;
    default: return false;
  }
}

}  // namespace qzx::host
