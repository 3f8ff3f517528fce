#include "recordtext/FileErrors.h"

#include <array>
#include <cassert>

namespace qzx {
namespace {

using host::HostErrorClass;

struct Row {
  HostErrorClass failure;
  FailureCode reading;   // FileStep::OpenForReading
  FailureCode writing;   // FileStep::OpenForWriting
  FailureCode creation;  // FileStep::Creation
  FailureCode transfer;  // FileStep::Transfer
};

// This host counts as DOS 3.0 or later, so the sharing rule applies: access denied is 70
// "Permission denied" for a sharing or lock violation and 75 "Path/File access error"
// otherwise. A creation refused as access denied is 67 only for a full directory, 75 for
// every other reason, a sharing violation included. The critical errors give the same number
// wherever they arise.
constexpr std::array kRows{
    //  failure                           reading  writing  creation  transfer
    Row{HostErrorClass::FileNotFound,     53,      53,      53,       75},
    Row{HostErrorClass::PathNotFound,     76,      76,      67,       75},
    Row{HostErrorClass::NoHandle,         53,      67,      67,       75},
    Row{HostErrorClass::AccessDenied,     75,      75,      75,       75},
    Row{HostErrorClass::SharingViolation, 70,      70,      75,       70},
    Row{HostErrorClass::NoDirectoryEntry, 53,      67,      67,       75},
    Row{HostErrorClass::DiskFull,         53,      67,      67,       61},
    Row{HostErrorClass::WriteProtected,   70,      70,      70,       70},
    Row{HostErrorClass::UnknownUnit,      68,      68,      68,       68},
    Row{HostErrorClass::NotReady,         71,      71,      71,       71},
    Row{HostErrorClass::UnknownMedia,     72,      72,      72,       72},
    Row{HostErrorClass::OtherIo,          57,      57,      57,       57},
    Row{HostErrorClass::Other,            53,      67,      67,       75},
};

}  // namespace

FailureCode fileError(FileStep step, HostErrorClass failure) {
  assert(failure != HostErrorClass::None && "only a failure has an error number");
  for (const Row& row : kRows) {
    if (row.failure != failure) continue;
    switch (step) {
      case FileStep::OpenForReading: return row.reading;
      case FileStep::OpenForWriting: return row.writing;
      case FileStep::Creation: return row.creation;
      case FileStep::Transfer: return row.transfer;
    }
  }
  return error::PathFileAccessError;
}

}  // namespace qzx
