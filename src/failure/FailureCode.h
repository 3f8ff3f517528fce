#pragma once
// Failure codes: the numbered errors (1 to 255) and the codes of the fatal, start-up and
// low-level failures. The high byte of a code decides its class, and the class decides the
// form of the report and the exit code.
#include <cstdint>

namespace qzx {

using FailureCode = std::uint16_t;

namespace error {
inline constexpr FailureCode IllegalFunctionCall = 5;
inline constexpr FailureCode Overflow = 6;
inline constexpr FailureCode OutOfMemory = 7;
inline constexpr FailureCode SubscriptOutOfRange = 9;
inline constexpr FailureCode TypeMismatch = 13;
inline constexpr FailureCode OutOfStringSpace = 14;
inline constexpr FailureCode DeviceTimeout = 24;
inline constexpr FailureCode DeviceFault = 25;
inline constexpr FailureCode OutOfPaper = 27;
inline constexpr FailureCode BadFileNameOrNumber = 52;
inline constexpr FailureCode FileNotFound = 53;
inline constexpr FailureCode BadFileMode = 54;
inline constexpr FailureCode FileAlreadyOpen = 55;
inline constexpr FailureCode DeviceIoError = 57;
inline constexpr FailureCode DiskFull = 61;
inline constexpr FailureCode InputPastEndOfFile = 62;
inline constexpr FailureCode BadRecordNumber = 63;
inline constexpr FailureCode BadFileName = 64;
// A String that no form of the write statement reads back, or new contents that do not read
// back as what was written.
inline constexpr FailureCode FieldCannotBeWritten = 65;
inline constexpr FailureCode TooManyFiles = 67;
inline constexpr FailureCode DeviceUnavailable = 68;
inline constexpr FailureCode PermissionDenied = 70;
inline constexpr FailureCode DiskNotReady = 71;
inline constexpr FailureCode DiskMediaError = 72;
inline constexpr FailureCode PathFileAccessError = 75;
inline constexpr FailureCode PathNotFound = 76;
inline constexpr FailureCode Unprintable = 255;
}  // namespace error

namespace fatal {
inline constexpr FailureCode StringSpaceCorrupt = 0x9000;
}

namespace startup {
inline constexpr FailureCode RequiresDos210 = 0x9800;
inline constexpr FailureCode OutOfMemory = 0x9802;
inline constexpr FailureCode DosMemoryArenaError = 0x9803;
inline constexpr FailureCode FarHeapCorrupt = 0x9804;
}  // namespace startup

namespace lowlevel {
inline constexpr FailureCode StackOverflow = 0x9A00;
inline constexpr FailureCode FloatingPointNotLoaded = 0x9A02;
inline constexpr FailureCode IntegerDivideByZero = 0x9A03;
inline constexpr FailureCode Head = 0x9AFF;  // "run-time error " and the line end before it
}  // namespace lowlevel

// The run was asked to end by a signal. Never reported; it only marks the run as failed,
// so that the end sequence discards what was being written.
inline constexpr FailureCode kEndedBySignal = 0x9400;

// Fixed texts that are pieces of the reports; they are looked up, never raised.
namespace piece {
inline constexpr FailureCode HitAnyKey = 0x8007;
inline constexpr FailureCode In = 0x8008;
inline constexpr FailureCode Module = 0x800B;
inline constexpr FailureCode AtAddress = 0x800C;
}  // namespace piece

// Numbered errors are kept in the message table under this offset.
inline constexpr FailureCode kNumberedErrorBase = 0x1000;

enum class FailureClass {
  Numbered,  // 1 to 255: located report, exit code 0
  Fatal,     // 0x9000 to 0x93FF: located report, exit code 0
  StartUp,   // 0x9800 to 0x99FF: plain report, exit code 0
  LowLevel,  // 0x9A00 and above: low-level report, exit code 255
  Unused,    // everything else; never raised by this program
};

constexpr FailureClass classOf(FailureCode code) {
  if (code >= 1 && code <= 255) return FailureClass::Numbered;
  if (code >= 0x9000 && code <= 0x93FF) return FailureClass::Fatal;
  if (code >= 0x9800 && code <= 0x99FF) return FailureClass::StartUp;
  if (code >= 0x9A00) return FailureClass::LowLevel;
  return FailureClass::Unused;
}

}  // namespace qzx
