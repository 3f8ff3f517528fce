#pragma once
// The numbered error that a host failure raises, by the step of data file access it met.
#include "failure/FailureCode.h"
#include "host/HostError.h"

namespace qzx {

// A step spans several host operations: the host's HostOp names the one that failed and
// decides the failure's class; the step decides the number that class raises here.
enum class FileStep {
  OpenForReading,
  OpenForWriting,  // finding and checking the file to be replaced
  Creation,        // making the file that takes the new contents
  Transfer,        // reading, writing out, flushing, closing, putting the new file in place
};

FailureCode fileError(FileStep step, host::HostErrorClass failure);

}  // namespace qzx
