#include "host/windows/PipeInput.h"

#include <array>

#include "failure/Termination.h"
#include "host/windows/Termination.h"

namespace qzx::host {
namespace {

constexpr DWORD kPipePollMilliseconds = 10;

// The errors of a look that mean the pipe's end: its writer closed it, is closing it, or never
// was there. Every other error says only that this pipe cannot be looked into.
constexpr std::array<DWORD, 3> kPipeEnds{ERROR_BROKEN_PIPE, ERROR_NO_DATA,
                                         ERROR_PIPE_NOT_CONNECTED};

bool meansTheEnd(DWORD error) {
  for (const DWORD end : kPipeEnds) {
    if (error == end) return true;
  }
  return false;
}

// A short wait, ended at once by a termination request; true when one came.
bool terminationDuringPause() {
  const HANDLE wake = terminationWakeEvent();
  if (wake == nullptr) {
    ::Sleep(kPipePollMilliseconds);
  } else if (::WaitForSingleObject(wake, kPipePollMilliseconds) == WAIT_OBJECT_0) {
    return true;
  }
  return terminationSignal() != 0;
}

}  // namespace

PipeLook lookIntoPipe(HANDLE pipe) {
  PipeLook look;
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &look.available, nullptr)) {
    look.error = ::GetLastError();
  }
  return look;
}

PipeInput waitForPipeInput(HANDLE pipe, LookIntoPipe look) {
  for (;;) {
    if (terminationSignal() != 0) return PipeInput::Ended;
    const PipeLook found = look(pipe);
    if (found.error != ERROR_SUCCESS) {
      return meansTheEnd(found.error) ? PipeInput::Ended : PipeInput::Unseen;
    }
    if (found.available > 0) return PipeInput::Bytes;
    if (terminationDuringPause()) return PipeInput::Ended;
  }
}

}  // namespace qzx::host
