#include "host/windows/FileMarks.h"

#include <winternl.h>

#include <array>
#include <string>

#include "host/ErrorNumbers.h"
#include "host/windows/WindowsErrors.h"

namespace qzx::host {
namespace {

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);  // no such stream
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::wstring_view kDataSuffix = L":$DATA";

bool keepsStreams(HANDLE file) {
  DWORD features = 0;
  return ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &features, nullptr,
                                         0) &&
         (features & FILE_NAMED_STREAMS) != 0;
}

CallResult failed(NTSTATUS status) { return {-1, errorNumberOf(::RtlNtStatusToDosError(status))}; }

struct OpenedStream {
  NTSTATUS status = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// The stream opened relative to its file's handle: a name that begins with a colon, with the
// file as the root, is a stream of that very file.
OpenedStream openStream(HANDLE file, const FileMark& mark, ACCESS_MASK access, ULONG disposition) {
  std::wstring name(mark.stream);
  UNICODE_STRING streamName{};
  streamName.Buffer = name.data();
  streamName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  streamName.MaximumLength = streamName.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &streamName, OBJ_CASE_INSENSITIVE, file, nullptr);
  IO_STATUS_BLOCK io{};
  OpenedStream opened;
  opened.status = ::NtCreateFile(
      &opened.handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
      kShareAll, disposition, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
  if (opened.status < 0) opened.handle = INVALID_HANDLE_VALUE;
  return opened;
}

}  // namespace

CallResult setMark(HANDLE file, const FileMark& mark) {
  if (!keepsStreams(file)) return {-1, EOPNOTSUPP};
  const OpenedStream stream = openStream(file, mark, GENERIC_WRITE, FILE_CREATE);
  if (stream.status < 0) return failed(stream.status);
  DWORD written = 0;
  const bool wrote = ::WriteFile(stream.handle, mark.text.data(),
                                 static_cast<DWORD>(mark.text.size()), &written, nullptr) != 0;
  const CallResult result = !wrote ? CallResult{-1, errorNumberOf(::GetLastError())}
                            : written != mark.text.size() ? CallResult{-1, ENOSPC}
                                                          : CallResult{0, 0};
  ::CloseHandle(stream.handle);
  return result;
}

CallResult readMark(HANDLE file, const FileMark& mark) {
  if (!keepsStreams(file)) return {-1, EOPNOTSUPP};
  const OpenedStream stream = openStream(file, mark, GENERIC_READ, FILE_OPEN);
  if (stream.status == kNameNotFound) return {0, 0};
  if (stream.status < 0) return failed(stream.status);
  std::array<char, 64> text{};
  DWORD count = 0;
  const bool read =
      ::ReadFile(stream.handle, text.data(), static_cast<DWORD>(text.size()), &count, nullptr);
  ::CloseHandle(stream.handle);
  const bool marked = read && std::string_view(text.data(), count) == mark.text;
  return {marked ? 1 : 0, 0};
}

CallResult removeMark(HANDLE file, const FileMark& mark) {
  if (!keepsStreams(file)) return {-1, EOPNOTSUPP};
  const OpenedStream stream = openStream(file, mark, DELETE, FILE_OPEN);
  if (stream.status == kNameNotFound) return {0, 0};
  if (stream.status < 0) return failed(stream.status);
  FILE_DISPOSITION_INFO gone{TRUE};
  const bool removed =
      ::SetFileInformationByHandle(stream.handle, FileDispositionInfo, &gone, sizeof gone);
  const DWORD error = ::GetLastError();
  ::CloseHandle(stream.handle);
  if (!removed) return {-1, errorNumberOf(error)};
  return {0, 0};
}

bool isMarkStream(std::wstring_view stream) {
  if (!stream.ends_with(kDataSuffix)) return false;
  stream.remove_suffix(kDataSuffix.size());
  return stream == kReplacementMark.stream || stream == kPassingMark.stream;
}

}  // namespace qzx::host
