#pragma once
// One process runs many cases, each as if it were a run of its own: what a run leaves behind
// (its first failure, its open files, its end-of-run slots and restores) is put back to where
// a run's start finds it. The program itself runs once and has no such reset.
#include <cstddef>
#include <vector>

#include "failure/String.h"

namespace qzx::test {

// The run ends as a failed run ends: every end-of-run slot runs (file access's among them, so
// every file still open is released and what was being written replaces nothing) and every
// restore; then the failure record starts afresh. The slots stay filled, as set-up left them.
void resetRun();

// Only the failure record afresh, the files and slots as they are: a case that meets one
// failure after another within one run.
void forgetFailure();

// Leaves exactly `room` bytes of the string storage free while it lives, so that a case meets
// the storage's limit without megabytes of text; the texts that take the rest are the
// storage's own Strings, moved by its compactions like any other.
class StringStorageRoom {
 public:
  explicit StringStorageRoom(std::size_t room);

 private:
  std::vector<String> taken_;
};

}  // namespace qzx::test
