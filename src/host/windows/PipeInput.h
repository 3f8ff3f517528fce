#pragma once
// A pipe on standard input. A read that waits on a pipe cannot be ended by the termination
// event, so a pipe's bytes are looked for between short waits on the event, and only a look
// that finds bytes lets the read go on. A pipe that cannot be looked into is read by a read
// that waits: Wine gives a Unix pipe the pipe type and refuses to look into it, and so does
// Windows for a socket.
#include <windows.h>

namespace qzx::host {

enum class PipeInput {
  Bytes,   // bytes wait in the pipe: a read takes them at once
  Ended,   // the pipe's writer has gone, or the run is ending
  Unseen,  // the pipe cannot be looked into: a read that waits for its bytes is the way
};

// One look into a pipe: the bytes waiting in it, or the error the look failed with.
struct PipeLook {
  DWORD available = 0;
  DWORD error = ERROR_SUCCESS;
};

using LookIntoPipe = PipeLook (*)(HANDLE pipe);

// The system's look, PeekNamedPipe.
PipeLook lookIntoPipe(HANDLE pipe);

// Waits until the pipe has bytes, has ended, or proves one that cannot be looked into.
PipeInput waitForPipeInput(HANDLE pipe, LookIntoPipe look = &lookIntoPipe);

}  // namespace qzx::host
