// A pipe on standard input: which failures of a look into it are its end and which only say
// that it cannot be looked into (so that a read that waits takes its bytes), a real pipe with
// bytes and one whose writer has gone, and a termination request ending the wait.
#include "host/windows/PipeInput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "failure/Termination.h"

namespace qzx::host {
namespace {

DWORD failureOfTheLook = ERROR_SUCCESS;
PipeLook failingLook(HANDLE) { return {0, failureOfTheLook}; }

TEST(PipeInput, OnlyTheErrorsOfAClosedPipeAreItsEnd) {
  const struct {
    DWORD error;
    PipeInput expected;
  } rows[] = {
      {ERROR_BROKEN_PIPE, PipeInput::Ended},
      {ERROR_NO_DATA, PipeInput::Ended},  // the pipe is being closed
      {ERROR_PIPE_NOT_CONNECTED, PipeInput::Ended},
      {ERROR_NOT_SUPPORTED, PipeInput::Unseen},  // Wine's Unix pipe
      {ERROR_INVALID_FUNCTION, PipeInput::Unseen},
      {ERROR_INVALID_HANDLE, PipeInput::Unseen},
      {ERROR_ACCESS_DENIED, PipeInput::Unseen},
      {ERROR_INVALID_PARAMETER, PipeInput::Unseen},
  };
  for (const auto& row : rows) {
    failureOfTheLook = row.error;
    EXPECT_EQ(waitForPipeInput(nullptr, &failingLook), row.expected) << "error " << row.error;
  }
}

class RealPipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0)); }
  void TearDown() override {
    closeWriter();
    ::CloseHandle(reader);
  }
  void write(const char* bytes) {
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(writer, bytes, static_cast<DWORD>(std::strlen(bytes)), &written, nullptr));
  }
  void closeWriter() {
    if (writer != nullptr) ::CloseHandle(writer);
    writer = nullptr;
  }
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
};

TEST_F(RealPipe, BytesAreFoundAndEndAfterThemWhenTheWriterHasGone) {
  write("x");
  closeWriter();
  EXPECT_EQ(waitForPipeInput(reader), PipeInput::Bytes);
  char byte = 0;
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(reader, &byte, 1, &got, nullptr));
  EXPECT_EQ(waitForPipeInput(reader), PipeInput::Ended);
}

// An empty pipe is waited on, look after look, until the run is asked to end.
int looks = 0;
PipeLook emptyUntilTheThirdLook(HANDLE) {
  if (++looks == 3) noteTerminationSignal(SIGTERM);
  return {0, ERROR_SUCCESS};
}

TEST(PipeInput, ATerminationRequestEndsTheWaitOnAnEmptyPipe) {
  looks = 0;
  EXPECT_EQ(waitForPipeInput(nullptr, &emptyUntilTheThirdLook), PipeInput::Ended);
  EXPECT_EQ(looks, 3);
  // Once noted, the request ends the wait before any look.
  EXPECT_EQ(waitForPipeInput(nullptr, &emptyUntilTheThirdLook), PipeInput::Ended);
  EXPECT_EQ(looks, 3);
  termination::requested.store(0);
}

}  // namespace
}  // namespace qzx::host
