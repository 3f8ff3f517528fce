/*
 * Turns terminal numbers into Windows handles. Numbers 0 to 2 are looked up with the system at
 * each call, so a replaced standard handle is seen at once; higher ones index a table of four
 * slots, filled by openConsole and emptied by closeConsole. INVALID_HANDLE_VALUE marks a free
 * slot.
 */
#include "host/windows/ConsoleHandles.h"

#include <array>

namespace qzx::host {
namespace {

constexpr std::array kStandardHandles{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
constexpr int kFirstOpened = static_cast<int>(kStandardHandles.size());

// Main routine only.
std::array<HANDLE, 4> opened{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                             INVALID_HANDLE_VALUE};

}  // namespace

HANDLE handleOf(int terminal) {
  if (terminal >= 0 && terminal < kFirstOpened) {
    const HANDLE handle = ::GetStdHandle(kStandardHandles[static_cast<std::size_t>(terminal)]);
    // GetStdHandle gives null when the process has no such handle; callers then have one failure
    // value to test.
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
  }
  const int index = terminal - kFirstOpened;
  if (index < 0 || index >= static_cast<int>(opened.size())) return INVALID_HANDLE_VALUE;
  return opened[static_cast<std::size_t>(index)];
}

int openConsole(const wchar_t* name) {
  for (std::size_t index = 0; index < opened.size(); ++index) {
    // The lowest free slot is taken, so a closed number can be given out again.
    if (opened[index] != INVALID_HANDLE_VALUE) continue;
    const HANDLE handle =
        ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    opened[index] = handle;
    return kFirstOpened + static_cast<int>(index);
  }
  return -1;
}

void closeConsole(int terminal) {
  const int index = terminal - kFirstOpened;
  if (index < 0 || index >= static_cast<int>(opened.size())) return;
  HANDLE& handle = opened[static_cast<std::size_t>(index)];
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  // Frees the slot and makes a second close do nothing.
  handle = INVALID_HANDLE_VALUE;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace qzx::host
