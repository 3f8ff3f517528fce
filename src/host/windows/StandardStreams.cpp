// The standard handles, the command line and the environment on Windows. Texts the user
// typed (arguments, environment values) come from the system as UTF-16 and go up as UTF-8,
// as a Linux terminal gives them.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <array>
#include <cstdlib>
#include <cwchar>

#include "failure/Termination.h"
#include "host/StandardStreams.h"
#include "host/windows/ConsoleHandles.h"
#include "host/windows/PipeInput.h"

namespace qzx::host {
namespace {

constexpr std::array kStandardHandles{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

std::vector<std::string> arguments;

std::string utf8Of(const wchar_t* text, int units) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, units, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool isMissing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

}  // namespace

// A standard handle the program was started without takes the NUL device: no byte to read,
// and whatever is written is dropped.
void openClosedStandardHandles() {
  for (const DWORD which : kStandardHandles) {
    if (!isMissing(::GetStdHandle(which))) continue;
    const HANDLE nul =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) ::SetStdHandle(which, nul);
  }
}

bool isTerminal(int fd) { return isConsole(handleOf(fd)); }

void writeStandardOutput(std::string_view bytes) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;  // a reader that went away: the bytes are swallowed
    }
    bytes.remove_prefix(written);
  }
}

std::optional<unsigned char> readStandardInputByte() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (terminationSignal() != 0) return std::nullopt;
  // A pipe that cannot be looked into is read by a read that waits, which a termination
  // request cannot end. The run reads standard input only for the key at the prompt, before
  // any data file is open, and the one request that reaches it on Windows is its console's
  // close, after which the system ends the process: both files stay as they were.
  if (::GetFileType(input) == FILE_TYPE_PIPE && waitForPipeInput(input) == PipeInput::Ended) {
    return std::nullopt;
  }
  if (terminationSignal() != 0) return std::nullopt;
  unsigned char byte = 0;
  DWORD got = 0;
  if (!::ReadFile(input, &byte, 1, &got, nullptr) || got != 1) return std::nullopt;
  return byte;
}

// The arguments as the system splits its command line, which argv in its code page could
// not all carry.
void setCommandArguments(int, const char* const*) {
  arguments.clear();
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (split == nullptr) return;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(utf8Of(split[i], static_cast<int>(std::wcslen(split[i]))));
  }
  ::LocalFree(split);
}

const std::vector<std::string>& commandArguments() { return arguments; }

std::optional<std::string> environmentValue(const char* name) {
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  const DWORD units = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (units == 0) return std::nullopt;
  std::wstring value(units, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), units);
  return utf8Of(value.data(), static_cast<int>(got));
}

}  // namespace qzx::host
