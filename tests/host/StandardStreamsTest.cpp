// The standard handles found closed at start-up, on a host whose null device cannot be
// opened: each is filled with one end of an empty pipe, the reading end for input.
#include "host/StandardStreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "host/posix/StandardStreamCalls.h"

namespace qzx::host {
namespace {

std::map<int, int> filledWith;  // standard handle -> a copy of what filled it

int standardOutputOnlyOpen(int fd) {
  if (fd == STDOUT_FILENO) return FD_CLOEXEC;
  errno = EBADF;
  return -1;
}

int refuseToOpen(const char*, int) {
  errno = ENOENT;
  return -1;
}

// The test's own handles stay as they are: the filling is noted instead.
int noteFilling(int source, int target) {
  filledWith[target] = ::dup(source);
  return target;
}

TEST(StandardStreams, FilledWithAnEmptyPipeWhereThereIsNoNullDevice) {
  StandardStreamCalls calls = hostStandardStreamCalls();
  calls.descriptorFlags = &standardOutputOnlyOpen;
  calls.open = &refuseToOpen;
  calls.duplicateTo = &noteFilling;
  useStandardStreamCalls(calls);
  openClosedStandardHandles();
  useStandardStreamCalls(hostStandardStreamCalls());

  ASSERT_EQ(filledWith.size(), 2U) << "only the closed handles are filled";
  ASSERT_EQ(filledWith.count(STDIN_FILENO), 1U);
  ASSERT_EQ(filledWith.count(STDERR_FILENO), 1U);
  for (const auto& [target, copy] : filledWith) {
    struct stat found {};
    ASSERT_EQ(::fstat(copy, &found), 0);
    EXPECT_TRUE(S_ISFIFO(found.st_mode)) << "handle " << target;
    const int access = ::fcntl(copy, F_GETFL) & O_ACCMODE;
    EXPECT_EQ(access, target == STDIN_FILENO ? O_RDONLY : O_WRONLY) << "handle " << target;
  }
  char byte = 0;
  EXPECT_EQ(::read(filledWith[STDIN_FILENO], &byte, 1), 0) << "input that is not at its end";
  for (const auto& [target, copy] : filledWith) ::close(copy);
}

}  // namespace
}  // namespace qzx::host
