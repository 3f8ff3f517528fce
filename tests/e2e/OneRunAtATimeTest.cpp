// Two runs on one directory: a run that finds a data file held by another run reports the
// file as in use ("Permission denied") and changes nothing, whichever file is held and
// however the other run holds it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;
using test::TempDir;

std::string example(const char* version, const char* name) {
  return test::readFile(std::string(QZX_SOURCE_DIR "/examples/") + version + "/" + name);
}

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
    EXPECT_EQ(hex(dir.read("QZX.DAT")), hex(example(c.settingsAfter, "QZX.DAT")));
    EXPECT_EQ(hex(dir.read("PROGRAMS.DAT")), hex(example("version-1.0", "PROGRAMS.DAT")));
    EXPECT_EQ(dir.listing(), "PROGRAMS.DAT\nQZX.DAT\n");
  }
}

}  // namespace
}  // namespace qzx
