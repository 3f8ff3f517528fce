// The call table's seam and its retries: a planned fault hits exactly the Nth call of its
// kind, a short count transfers fewer bytes for real, and an interrupted call is retried
// inside the wrapper so that no caller ever sees EINTR.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "host/FileCalls.h"
#include "support/FaultPlan.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

using test::callsMade;
using test::clearFaults;
using test::FileCall;
using test::planFault;

class FileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { clearFaults(); }
  void TearDown() override { clearFaults(); }

  int openForWriting() {
    const CallResult opened =
        call::open((dir / "F").string(), OpenFlags::WriteOnly | OpenFlags::Create, 0644);
    EXPECT_TRUE(opened.ok()) << opened.error;
    return static_cast<int>(opened.value);
  }

  test::TempDir dir;
};

const Byte kBytes[] = {'A', 'B', 'C', 'D', 'E', 'F'};

TEST_F(FileCallsTest, PlannedErrorHitsOnlyTheNthCallOfItsKind) {
  const int fd = openForWriting();
  planFault({FileCall::Write, 2, EIO});
  EXPECT_TRUE(call::write(fd, {kBytes, 2}).ok());
  const CallResult second = call::write(fd, {kBytes + 2, 2});
  EXPECT_EQ(second.error, EIO);
  EXPECT_TRUE(call::write(fd, {kBytes + 4, 2}).ok());
  call::close(fd);
  EXPECT_EQ(callsMade(FileCall::Write), 3u);
  EXPECT_EQ(dir.read("F"), "ABEF") << test::hex(dir.read("F"));
}

TEST_F(FileCallsTest, ShortCountTransfersFewerBytesForReal) {
  const int fd = openForWriting();
  planFault({FileCall::Write, 1, 0, 4});
  const CallResult written = call::write(fd, {kBytes, 6});
  call::close(fd);
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 4);
  EXPECT_EQ(dir.read("F"), "ABCD") << test::hex(dir.read("F"));
}

TEST_F(FileCallsTest, InterruptedCallsAreRetriedNotReported) {
  const int fd = openForWriting();
  planFault({FileCall::Write, 1, EINTR});
  planFault({FileCall::Write, 2, EINTR});
  const CallResult written = call::write(fd, {kBytes, 6});
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 6);
  EXPECT_EQ(callsMade(FileCall::Write), 3u);

  planFault({FileCall::Sync, 1, EINTR});
  EXPECT_TRUE(call::fsync(fd).ok());
  call::close(fd);

  const CallResult opened = call::open((dir / "F").string(), OpenFlags::ReadOnly);
  ASSERT_TRUE(opened.ok());
  planFault({FileCall::Read, 1, EINTR});
  Byte into[8] = {};
  const CallResult got = call::read(static_cast<int>(opened.value), into);
  EXPECT_EQ(got.value, 6);
  // An interrupted close has released the descriptor all the same: no retry, no error.
  planFault({FileCall::Close, 2, EINTR});
  EXPECT_TRUE(call::close(static_cast<int>(opened.value)).ok());
  EXPECT_EQ(callsMade(FileCall::Close), 2u);
}

// The block reads answer through the table as the system does (a count, or -1 with errno),
// and reach the caller as every other call does: the error of that very call, never a stale
// errno, whether the host or a planned fault gave it.
TEST_F(FileCallsTest, BlockReadsReportTheirOwnErrorOnly) {
  const int writeOnly = openForWriting();
  ASSERT_TRUE(call::write(writeOnly, {kBytes, 6}).ok());
  const CallResult opened = call::open((dir / "F").string(), OpenFlags::ReadOnly);
  ASSERT_TRUE(opened.ok());
  const int readable = static_cast<int>(opened.value);
  const auto readWhole = [](int fd, std::span<Byte> into) { return call::read(fd, into); };
  const auto readAtTwo = [](int fd, std::span<Byte> into) { return call::readAt(fd, into, 2); };
  struct Case {
    const char* what;
    CallResult (*readBlock)(int, std::span<Byte>);
    std::int64_t count;  // what a good read of the readable file gives
  };
  for (const Case& c : {Case{"read", +readWhole, 6}, Case{"readAt", +readAtTwo, 4}}) {
    SCOPED_TRACE(c.what);
    std::array<Byte, 8> into{};
    const CallResult refused = c.readBlock(writeOnly, into);
    EXPECT_EQ(refused.error, EBADF);
    EXPECT_FALSE(refused.ok());

    clearFaults();
    planFault({FileCall::Read, 1, EIO});
    EXPECT_EQ(c.readBlock(readable, into).error, EIO);

    errno = EIO;  // left over from an earlier call
    const CallResult good = c.readBlock(readable, into);
    EXPECT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.value, c.count);
  }
  call::close(readable);
  call::close(writeOnly);
}

TEST_F(FileCallsTest, PositionedWriteAndCutLeaveThePositionWhereItIs) {
  const int fd = openForWriting();
  ASSERT_TRUE(call::write(fd, {kBytes, 6}).ok());
  planFault({FileCall::Pwrite, 2, 0, 1});
  EXPECT_EQ(call::pwrite(fd, {kBytes + 4, 2}, 0).value, 2);
  EXPECT_EQ(call::pwrite(fd, {kBytes, 2}, 2).value, 1);
  ASSERT_TRUE(call::ftruncate(fd, 5).ok());
  ASSERT_TRUE(call::write(fd, {kBytes, 1}).ok());  // still at 6: the cut leaves a hole
  call::close(fd);
  EXPECT_EQ(dir.read("F"), std::string("EFAD") + "E" + '\0' + "A") << test::hex(dir.read("F"));
}

TEST_F(FileCallsTest, FailedCloseStillReleasesTheDescriptor) {
  const int fd = openForWriting();
  planFault({FileCall::Close, 1, EIO});
  EXPECT_EQ(call::close(fd).error, EIO);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// The listing gives every name but "." and "..", and a planned fault the error and no name.
TEST_F(FileCallsTest, ListingGivesEveryNameOrTheFailure) {
  dir.write("QZX.DAT", "");
  dir.write("QZ00A3F1.N00", "");
  std::filesystem::create_directory(dir / "SUB");
  std::vector<std::string> names;
  const CallResult listed = call::listDirectory(dir.path().string(), names);
  ASSERT_TRUE(listed.ok()) << listed.error;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QZ00A3F1.N00", "QZX.DAT", "SUB"}));
  EXPECT_EQ(listed.value, 3);

  planFault({FileCall::ListDirectory, 2, EACCES});
  EXPECT_EQ(call::listDirectory(dir.path().string(), names).error, EACCES);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(call::listDirectory((dir / "QZX.DAT").string(), names).error, ENOTDIR);
}

}  // namespace
}  // namespace qzx::host
