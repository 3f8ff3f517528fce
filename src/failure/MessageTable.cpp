#include "failure/MessageTable.h"

#include <array>

namespace qzx {
namespace {

// Moves 1 to 255 to 0x1001 to 0x10FF, clear of the other keys: error 7 is kept at 0x1007, apart
// from the start-up failure 0x9802 with the same text.
constexpr FailureCode numbered(FailureCode number) { return kNumberedErrorBase + number; }

using namespace std::string_view_literals;

constexpr std::array kMessages{
    MessageEntry{piece::HitAnyKey, "Hit any key to return to system"sv},
    MessageEntry{piece::In, " in "sv},
    MessageEntry{piece::Module, "module "sv},
    MessageEntry{piece::AtAddress, " at address "sv},
    MessageEntry{numbered(error::IllegalFunctionCall), "Illegal function call"sv},
    MessageEntry{numbered(error::Overflow), "Overflow"sv},
    MessageEntry{numbered(error::OutOfMemory), "Out of memory"sv},
    MessageEntry{numbered(error::SubscriptOutOfRange), "Subscript out of range"sv},
    MessageEntry{numbered(error::TypeMismatch), "Type mismatch"sv},
    MessageEntry{numbered(error::OutOfStringSpace), "Out of string space"sv},
    MessageEntry{numbered(error::DeviceTimeout), "Device timeout"sv},
    MessageEntry{numbered(error::DeviceFault), "Device fault"sv},
    MessageEntry{numbered(error::OutOfPaper), "Out of paper"sv},
    MessageEntry{numbered(error::BadFileNameOrNumber), "Bad file name or number"sv},
    MessageEntry{numbered(error::FileNotFound), "File not found"sv},
    MessageEntry{numbered(error::BadFileMode), "Bad file mode"sv},
    MessageEntry{numbered(error::FileAlreadyOpen), "File already open"sv},
    MessageEntry{numbered(error::DeviceIoError), "Device I/O error"sv},
    MessageEntry{numbered(error::DiskFull), "Disk full"sv},
    MessageEntry{numbered(error::InputPastEndOfFile), "Input past end of file"sv},
    MessageEntry{numbered(error::BadRecordNumber), "Bad record number"sv},
    MessageEntry{numbered(error::BadFileName), "Bad file name"sv},
    MessageEntry{numbered(error::FieldCannotBeWritten), "Field cannot be written"sv},
    MessageEntry{numbered(error::TooManyFiles), "Too many files"sv},
    MessageEntry{numbered(error::DeviceUnavailable), "Device unavailable"sv},
    MessageEntry{numbered(error::PermissionDenied), "Permission denied"sv},
    MessageEntry{numbered(error::DiskNotReady), "Disk not ready"sv},
    MessageEntry{numbered(error::DiskMediaError), "Disk-media error"sv},
    MessageEntry{numbered(error::PathFileAccessError), "Path/File access error"sv},
    MessageEntry{numbered(error::PathNotFound), "Path not found"sv},
    MessageEntry{numbered(error::Unprintable), "Unprintable error"sv},
    MessageEntry{fatal::StringSpaceCorrupt, "String space corrupt"sv},
    MessageEntry{startup::RequiresDos210, "Requires DOS 2.10 or later"sv},
    MessageEntry{startup::OutOfMemory, "Out of memory"sv},
    MessageEntry{startup::DosMemoryArenaError, "DOS memory-arena error"sv},
    MessageEntry{startup::FarHeapCorrupt, "Far heap corrupt"sv},
    MessageEntry{lowlevel::StackOverflow, "R6000\r\n- stack overflow\r\n"sv},
    MessageEntry{lowlevel::FloatingPointNotLoaded, "R6002\r\n- floating point not loaded\r\n"sv},
    MessageEntry{lowlevel::IntegerDivideByZero, "R6003\r\n- integer divide by 0\r\n"sv},
    MessageEntry{lowlevel::Head, "\r\nrun-time error "sv},
};

}  // namespace

std::span<const MessageEntry> messageTable() { return kMessages; }

// Compares keys as stored, so a bare 53 finds nothing; the caller has to pass 0x1035.
std::optional<std::string_view> messageText(FailureCode code) {
  for (const MessageEntry& entry : kMessages) {
    if (entry.code == code) return entry.text;
  }
  return std::nullopt;
}

std::string_view reportedText(FailureCode code) {
  // 53 becomes 0x1035 and gives "File not found"; 10 becomes 0x100A, which has no entry, and falls
  // back to the text of 255.
  const FailureCode key = classOf(code) == FailureClass::Numbered ? numbered(code) : code;
  return messageText(key).value_or(*messageText(numbered(error::Unprintable)));
}

}  // namespace qzx
