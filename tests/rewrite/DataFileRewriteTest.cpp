// Which way a data file's new contents go in: a replacement where a new file keeps the file
// what it is, in place behind a rollback copy elsewhere, and a refusal, with the old contents
// kept, where no copy can stand behind the write.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "rewrite/DataFileRewrite.h"
#include "rewrite/InPlaceFixture.h"
#include "rewrite/RollbackFormat.h"
#include "support/FaultPlan.h"

namespace qzx::host {
namespace {

using test::FileCall;
using test::planFault;

class DataFileRewriteTest : public InPlaceFixture {
 protected:
  // The whole rewrite of DATA with these contents, as file access makes it: the first error.
  HostErrorClass rewriteData(const std::string& contents) {
    HeldFile held;
    if (const HostErrorClass error = held.open(path(), HeldFile::Purpose::Writing);
        error != HostErrorClass::None) {
      return error;
    }
    DataFileRewrite rewrite;
    HostErrorClass error = rewrite.create(target(), &held);
    if (error == HostErrorClass::None) error = rewrite.write(bytesOf(contents));
    if (error == HostErrorClass::None) error = rewrite.seekToEnd();
    if (error == HostErrorClass::None) error = rewrite.commit();
    EXPECT_EQ(rewrite.state() == DataFileRewrite::State::Committed, error == HostErrorClass::None);
    return error;
  }
};

TEST_F(DataFileRewriteTest, OneLinkIsReplacedAndASecondLinkIsWrittenInPlace) {
  const FileIdentity before = identity();
  ASSERT_EQ(rewriteData(kNewContents), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kNewContents);
  EXPECT_NE(identity(), before) << "a new file took its place";

  ASSERT_EQ(::link(path().c_str(), (dir / "LINK").c_str()), 0);
  const FileIdentity linked = identity();
  ASSERT_EQ(rewriteData(kOldContents), HostErrorClass::None);
  EXPECT_EQ(identity(), linked) << "the same file, seen through both names";
  EXPECT_EQ(dir.read("LINK"), kOldContents);
  std::filesystem::remove(dir / "LINK");
  EXPECT_EQ(leftovers(), "");
}

// A replacement that finds no room hands what it was given to the in-place path.
TEST_F(DataFileRewriteTest, ReplacementWithoutRoomHandsOverToTheRewriteInPlace) {
  const FileIdentity before = identity();
  planFault({FileCall::Write, 1, ENOSPC});
  ASSERT_EQ(rewriteData(kNewContents), HostErrorClass::None);
  EXPECT_EQ(dir.read("DATA"), kNewContents);
  EXPECT_EQ(identity(), before);
  EXPECT_EQ(leftovers(), "");
}

// Where no copy can stand behind a write in place (no place takes one, or the file is larger
// than any copy holds), the refusal that led there is the answer and nothing changes.
TEST_F(DataFileRewriteTest, NoCopyBehindTheWriteIsTheRefusalAndTheOldContentsStay) {
  ASSERT_EQ(::link(path().c_str(), (dir / "LINK").c_str()), 0);
  const std::string large(kLargestDataFile + 1, 'o');
  dir.write("DATA", large);
  EXPECT_EQ(rewriteData(kNewContents), HostErrorClass::AccessDenied);
  EXPECT_EQ(dir.read("DATA"), large);

  dir.write("DATA", kOldContents);
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "relative/is/no/home", 1);  // and so no state directory
  test::clearFaults();
  planFault({FileCall::Open, 3, EACCES});  // after the file's two opens: the copy unnamed ...
  planFault({FileCall::Open, 4, EACCES});  // ... and named
  EXPECT_EQ(rewriteData(kNewContents), HostErrorClass::AccessDenied);
  EXPECT_EQ(dir.read("DATA"), kOldContents);
  std::filesystem::remove(dir / "LINK");
  EXPECT_EQ(leftovers(), "");
}

}  // namespace
}  // namespace qzx::host
