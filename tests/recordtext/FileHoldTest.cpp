// A data file held by a run: read only once however many passes go over it, locked against
// every other run from its first open to the end of its rewrite, and replaced only while it
// is still the very file that was read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "failure/EndOfRun.h"
#include "recordtext/FileAccessFixture.h"
#include "support/FaultPlan.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

namespace fs = std::filesystem;
using test::FileCall;
using test::patternOf;
using test::raisedBy;

class FileHold : public test::FileAccessFixture {
 protected:
  static std::string readFirst(std::size_t count) {
    std::string out;
    while (out.size() < count) {
      const auto byte = readByte(1);
      if (!byte) break;
      out += static_cast<char>(*byte);
    }
    return out;
  }
};

// Another run, as the kernel sees it: an open file description of its own.
class OtherRun {
 public:
  explicit OtherRun(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR)) {}
  ~OtherRun() {
    if (fd_ >= 0) ::close(fd_);
  }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  bool lock(short type = F_WRLCK) const {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
  }

 private:
  int fd_;
};

TEST_F(FileHold, EveryPassAfterTheFirstTakesTheBytesAlreadyRead) {
  const std::string bytes = patternOf(1300);
  dir.write("DATA", bytes);
  // A first pass that stops early, as the version test does, then whole passes.
  open("DATA", OpenMode::Input);
  EXPECT_EQ(readFirst(600), bytes.substr(0, 600));
  closeFile(1);
  EXPECT_EQ(test::callsMade(FileCall::Read), 2u);
  for (int pass = 0; pass < 2; ++pass) {
    open("DATA", OpenMode::Input);
    EXPECT_EQ(readToEnd(), bytes);
    closeFile(1);
  }
  EXPECT_EQ(test::callsMade(FileCall::Read), 4u) << "512, 512, 276 and the end, once";
  EXPECT_EQ(test::callsMade(FileCall::Open), 1u);
}

TEST_F(FileHold, APassBeyondTheBytesKeptReadsTheHeldFileItself) {
  const std::string bytes = patternOf(200 * 1024);  // more than a run keeps of a file
  dir.write("DATA", bytes);
  for (int pass = 0; pass < 2; ++pass) {
    open("DATA", OpenMode::Input);
    EXPECT_EQ(readToEnd(), bytes);
    closeFile(1);
  }
  EXPECT_EQ(test::callsMade(FileCall::Open), 1u);
}

TEST_F(FileHold, AnotherRunFindsTheFileLockedUntilItsRewriteIsOver) {
  dir.write("DATA", "old");
  const fs::path oldFile = dir / "OLD";
  fs::create_hard_link(dir / "DATA", oldFile);  // the old file, after the rename
  open("DATA", OpenMode::Input);
  readToEnd();
  closeFile(1);
  EXPECT_FALSE(OtherRun(dir / "DATA").lock(F_RDLCK)) << "held after its read";
  EXPECT_EQ(raisedBy([&] {
    open("DATA", OpenMode::Output);
    put("new");
    EXPECT_FALSE(OtherRun(dir / "DATA").lock(F_RDLCK)) << "held while it is written";
    closeFile(1);
  }), 0);
  EXPECT_EQ(dir.read("DATA"), "new");
  EXPECT_TRUE(OtherRun(oldFile).lock()) << "released once the new contents stand";
  EXPECT_TRUE(OtherRun(dir / "DATA").lock());
}

TEST_F(FileHold, AFileThatIsOnlyReadIsHeldToTheEndOfTheRun) {
  dir.write("DATA", "old");
  ASSERT_EQ(::chmod((dir / "DATA").c_str(), 0444), 0);
  open("DATA", OpenMode::Input);
  readToEnd();
  closeFile(1);
  EXPECT_FALSE(OtherRun(dir / "DATA").lock()) << "a read-only file is held shared";
  runEndSlots();
  EXPECT_EQ(currentFailureCode(), 0);
  EXPECT_TRUE(OtherRun(dir / "DATA").lock());
}

TEST_F(FileHold, AFileLockedByAnotherRunIsInUseAndStaysAsItWas) {
  dir.write("DATA", "old");
  const OtherRun other(dir / "DATA");
  for (const short type : {short{F_WRLCK}, short{F_RDLCK}}) {
    const OtherRun locker(dir / "DATA");
    ASSERT_TRUE(locker.lock(type));
    for (const OpenMode mode : {OpenMode::Input, OpenMode::Output}) {
      EXPECT_EQ(raisedBy([&] { open("DATA", mode); }), 70);
      EXPECT_FALSE(isOpen(1));
      test::forgetFailure();
    }
  }
  runEndSlots();
  EXPECT_EQ(dir.read("DATA"), "old");
  EXPECT_EQ(dir.listing(), "DATA\n");
}

// What another program, one that takes no lock, does to the file between this run's read
// and its rewrite.
struct Meddling {
  const char* label;
  std::function<void(const test::TempDir&)> act;
  const char* left;  // the contents it leaves
};

const Meddling kMeddlings[] = {
    {"a new file renamed over it",
     [](const test::TempDir& dir) {
       dir.write("OTHER", "theirs");
       fs::rename(dir / "OTHER", dir / "DATA");
     },
     "theirs"},
    {"written in place", [](const test::TempDir& dir) { dir.write("DATA", "theirs"); },
     "theirs"},
    {"its permissions changed",
     [](const test::TempDir& dir) { ASSERT_EQ(::chmod((dir / "DATA").c_str(), 0600), 0); },
     "old"},
    {"removed", [](const test::TempDir& dir) { fs::remove(dir / "DATA"); }, nullptr},
};

TEST_F(FileHold, AFileChangedSinceItWasReadIsNotReplaced) {
  for (const bool beforeOpening : {true, false}) {
    for (const Meddling& m : kMeddlings) {
      SCOPED_TRACE(std::string(m.label) + (beforeOpening ? ", before" : ", after") +
                   " the open for writing");
      dir.write("DATA", "old");
      ASSERT_EQ(::chmod((dir / "DATA").c_str(), 0644), 0);
      open("DATA", OpenMode::Input);
      readToEnd();
      closeFile(1);
      // Coarse file system clocks: the change must fall in a later tick than the read.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const FailureCode raised = raisedBy([&] {
        if (beforeOpening) m.act(dir);
        open("DATA", OpenMode::Output);
        put("new");
        if (!beforeOpening) m.act(dir);
        closeFile(1);
      });
      EXPECT_EQ(raised, 70);
      runEndSlots();
      test::forgetFailure();
      if (m.left != nullptr) {
        EXPECT_EQ(dir.read("DATA"), m.left);
        EXPECT_EQ(dir.listing(), "DATA\n");
      } else {
        EXPECT_EQ(dir.listing(), "");
      }
    }
  }
}

}  // namespace
}  // namespace qzx
