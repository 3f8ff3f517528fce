// Two runs on one directory: a run that finds a data file held by another run reports the
// file as in use ("Permission denied") and changes nothing, whichever file is held and
// however the other run holds it; a run held at any step of its conversion (strace's delay)
// while a second one starts and ends converts each file once, correctly, and leaves nothing
// stray.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/SystemCallFault.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

// The lock another run takes on a data file it holds.
class HeldByAnotherRun {
 public:
  HeldByAnotherRun(const std::filesystem::path& path, short type)
      : fd_(::open(path.c_str(), O_RDWR)) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
  }
  ~HeldByAnotherRun() { ::close(fd_); }
  HeldByAnotherRun(const HeldByAnotherRun&) = delete;
  HeldByAnotherRun& operator=(const HeldByAnotherRun&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(OneRunAtATime, AFileHeldByAnotherRunIsInUseAndNothingChanges) {
  struct Case {
    const char* held;
    short type;
    const char* settingsAfter;  // the settings file is converted first
  };
  for (const Case& c : {Case{"QZX.DAT", short{F_WRLCK}, "version-1.0"},
                        Case{"QZX.DAT", short{F_RDLCK}, "version-1.0"},
                        Case{"PROGRAMS.DAT", short{F_WRLCK}, "version-1.1"}}) {
    SCOPED_TRACE(std::string(c.held) + (c.type == F_WRLCK ? ", exclusive" : ", shared"));
    TempDir dir;
    test::putVersion10Examples(dir);
    const HeldByAnotherRun other(dir / c.held, c.type);
    ASSERT_TRUE(other.locked());
    const test::RunResult result =
        test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(hex(test::maskedLocation(result.standardOutput)),
              hex(test::failure("Permission denied")));
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile(c.settingsAfter, "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(test::exampleFile("version-1.0", "PROGRAMS.DAT")));
    EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
  }
}

// Whether a run holds the file: asked, never taken, so that the run is not disturbed.
bool heldByARun(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &whole) == 0;
  ::close(fd);
  return asked && whole.l_type != F_UNLCK;
}

bool becomesHeld(const std::filesystem::path& path, const std::atomic<bool>& firstEnded) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!heldByARun(path)) {
    if (firstEnded || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Step {
  test::SystemCallFault heldAt;
  const char* heldFile;
  bool linked = false;  // each data file has a second link: written in place
};

TEST(OneRunAtATime, ASecondRunWhileTheFirstIsHeldAtAnyStepLeavesItsWorkWhole) {
  QZX_SKIP_IF_UNAVAILABLE(test::tracingUnavailable());
  const Step steps[] = {
      {{"read", "QZX.DAT", 1}, "QZX.DAT"},
      {{"openat", test::kFirstNewFile, 1}, "QZX.DAT"},
      {{"write", test::kFirstNewFile, 1}, "QZX.DAT"},
      {{"rename", test::kFirstNewFile, 1}, "QZX.DAT"},
      {{"read", "PROGRAMS.DAT", 1}, "PROGRAMS.DAT"},
      {{"write", test::kSecondNewFile, 1}, "PROGRAMS.DAT"},
      {{"rename", test::kSecondNewFile, 1}, "PROGRAMS.DAT"},
      {{"pwrite64", "QZX.DAT", 1}, "QZX.DAT", true},
      {{"ftruncate", "QZX.DAT", 1}, "QZX.DAT", true},
      {{"pwrite64", "PROGRAMS.DAT", 1}, "PROGRAMS.DAT", true},
  };
  for (Step step : steps) {
    SCOPED_TRACE("the first run held at " + step.heldAt.call + " of " + step.heldAt.file);
    step.heldAt.delayMicroseconds = 3'000'000;
    TempDir dir;
    test::putVersion10Examples(dir);
    std::string listing = "PROGRAMS.DAT\nQZX.DAT\n";
    if (step.linked) {
      for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
        std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
      }
      listing = "LINK.PROGRAMS.DAT\nLINK.QZX.DAT\n" + listing;
    }
    std::atomic<bool> firstEnded = false;
    test::FaultedRun first;
    std::thread firstRun([&] {
      first = test::runWithSystemCallFault(
          {.arguments = {}, .standardInput = "x", .directory = dir.path()}, step.heldAt);
      firstEnded = true;
    });
    const bool held = becomesHeld(dir / step.heldFile, firstEnded);
    const test::RunResult second =
        test::runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
    const bool overlapped = !firstEnded;
    firstRun.join();

    ASSERT_TRUE(held && overlapped) << "the second run did not meet the first at its step";
    EXPECT_EQ(hex(test::maskedLocation(second.standardOutput)),
              hex(test::failure("Permission denied")));
    EXPECT_EQ(hex(test::maskedLocation(first.run.standardOutput)), hex(test::success()));
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(test::exampleFile("version-1.1", "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(test::exampleFile("version-1.1", "PROGRAMS.DAT")));
    EXPECT_EQ(dir.listing(), listing);
  }
}

}  // namespace
}  // namespace qzx
