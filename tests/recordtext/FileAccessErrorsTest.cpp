// Every numbered error that opening, reading, writing and closing can raise on this host:
// from real files, devices, permissions and file systems where the test can make them, and
// through the host's fault plan for each step that can fail. A file being written keeps its
// old contents and leaves no new file behind whatever fails.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "failure/EndOfRun.h"
#include "recordtext/FileAccessFixture.h"
#include "support/FaultPlan.h"
#include "support/FileSystemFaults.h"
#include "support/Launcher.h"
#include "support/RunReset.h"
#include "support/Unavailable.h"

namespace qzx {
namespace {

namespace fs = std::filesystem;
using test::FileCall;
using test::patternOf;
using test::raisedBy;

class FileAccessErrors : public test::FileAccessFixture {
 protected:
  // The whole life of a file, as a conversion uses it: every byte read, or 600 written.
  FailureCode useFile(const String& name, OpenMode mode) const {
    return raisedBy([&] {
      openFile(name, 1, mode);
      if (mode == OpenMode::Input) {
        readToEnd();
      } else {
        put(patternOf(600));
      }
      closeFile(1);
    });
  }
  FailureCode useFile(std::string_view file, OpenMode mode) const {
    return useFile(nameOf(file), mode);
  }

  // After the failure the run ends: whatever is still open is released, and nothing that
  // was there before may have changed or gained a neighbour.
  void expectUntouched(const std::string& listingBefore, const char* oldContents) {
    runEndSlots();
    EXPECT_FALSE(isOpen(1));
    EXPECT_EQ(dir.listing(), listingBefore);
    if (oldContents != nullptr) {
      EXPECT_EQ(dir.read("DATA"), oldContents);
    }
    test::forgetFailure();
  }
};

void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }

void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

struct NameCase {
  const char* label;
  std::function<void(const test::TempDir&)> make;
  const char* file;
  OpenMode mode;
  FailureCode expected;
};

TEST_F(FileAccessErrors, NamesThatDoNotLeadToARegularFile) {
  const auto nothing = [](const test::TempDir&) {};
  const auto plain = [](const test::TempDir& d) { d.write("PLAIN", "x"); };
  const auto directory = [](const test::TempDir& d) { fs::create_directory(d / "SUB"); };
  const auto fifo = [](const test::TempDir& d) { makeFifo(d / "FIFO"); };
  const auto socket = [](const test::TempDir& d) { makeSocket(d / "SOCK"); };
  const auto zero = [](const test::TempDir& d) { fs::create_symlink("/dev/zero", d / "ZERO"); };
  const auto loop = [](const test::TempDir& d) {
    fs::create_symlink("LOOP2", d / "LOOP");
    fs::create_symlink("LOOP", d / "LOOP2");
  };
  const NameCase rows[] = {
      {"missing file", nothing, "DATA", OpenMode::Input, 53},
      {"missing directory", nothing, "NODIR/DATA", OpenMode::Input, 76},
      {"missing directory", nothing, "NODIR/DATA", OpenMode::Output, 76},
      {"a file on the way", plain, "PLAIN/DATA", OpenMode::Input, 76},
      {"a file on the way", plain, "PLAIN/DATA", OpenMode::Output, 76},
      {"directory", directory, "SUB", OpenMode::Input, 75},
      {"directory", directory, "SUB", OpenMode::Output, 75},
      {"pipe", fifo, "FIFO", OpenMode::Input, 68},
      {"pipe", fifo, "FIFO", OpenMode::Output, 68},
      {"socket", socket, "SOCK", OpenMode::Input, 68},
      {"socket", socket, "SOCK", OpenMode::Output, 68},
      {"link to a character device", zero, "ZERO", OpenMode::Input, 68},
      {"link to a character device", zero, "ZERO", OpenMode::Output, 68},
      {"links in a loop", loop, "LOOP", OpenMode::Input, 76},
      {"links in a loop", loop, "LOOP", OpenMode::Output, 76},
  };
  for (const NameCase& row : rows) {
    test::TempDir fresh;
    row.make(fresh);
    const std::string before = fresh.listing();
    EXPECT_EQ(useFile(String{(fresh / row.file).string()}, row.mode), row.expected)
        << row.label << (row.mode == OpenMode::Input ? ", reading" : ", writing");
    runEndSlots();
    test::forgetFailure();
    EXPECT_EQ(fresh.listing(), before) << row.label;
  }
}

TEST_F(FileAccessErrors, NameAndNumberChecksInTheirOrder) {
  dir.write("DATA", "old");
  open("DATA", OpenMode::Input, 7);
  struct Row {
    std::string name;
    Integer number;
    FailureCode expected;
  };
  const std::string data = (dir / "DATA").string();
  const Row rows[] = {
      {"", 1, 52},          {"", 0, 52},          {"KYBD:", 1, 68},   {"kybd:", 1, 68},
      {"Com2:rest", 1, 68}, {"LPT3:", 1, 68},     {"PIPE:", 1, 68},   {"KYBD:", 0, 52},
      {"SCRN:", 256, 52},   {"CONS:", 7, 55},     {"COM1", 1, 53},    {"A*B", 0, 64},
      {data, 0, 52},        {data, 256, 52},      {data, -1, 52},     {data, -32768, 52},
      {data, 7, 55},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(raisedBy([&] { openFile(String{row.name}, row.number, OpenMode::Input); }),
              row.expected)
        << "\"" << row.name << "\" under " << row.number;
    test::forgetFailure();
  }
  EXPECT_TRUE(isOpen(7));
  EXPECT_FALSE(isOpen(1));
}

TEST_F(FileAccessErrors, RefusedBytesInANameAreBadFileNames) {
  const std::string refused = std::string("*?\"+,:;<=>[]|\x01\x1F\x7F\x80\xFF") + '\0';
  for (const char byte : refused) {
    const std::string name = (dir / "A").string() + byte + "B";
    EXPECT_EQ(raisedBy([&] { openFile(String{name}, 1, OpenMode::Output); }), 64)
        << test::hex(std::string(1, byte));
    test::forgetFailure();
  }
  EXPECT_EQ(dir.listing(), "");
}

TEST_F(FileAccessErrors, BackslashSeparatesDirectoriesAndLetterCaseIsKept) {
  fs::create_directory(dir / "SUB");
  dir.write("SUB/DATA", "old");
  EXPECT_EQ(useFile(std::string(dir.path().string()) + "\\SUB\\DATA", OpenMode::Output), 0);
  EXPECT_EQ(dir.read("SUB/DATA"), patternOf(600));
  EXPECT_EQ(useFile("sub/data", OpenMode::Input), 76);
}

TEST_F(FileAccessErrors, WritingAFileAlreadyOpenUnderAnyNameIsRefused) {
  dir.write("DATA", "old");
  fs::create_directory(dir / "SUB");
  fs::create_hard_link(dir / "DATA", dir / "HARD");
  fs::create_symlink("DATA", dir / "LINK");
  const std::string before = dir.listing();
  for (const OpenMode first : {OpenMode::Input, OpenMode::Output}) {
    open("DATA", first, 1);
    for (const char* other : {"DATA", "./DATA", "SUB/../DATA", "HARD", "LINK"}) {
      EXPECT_EQ(raisedBy([&] { open(other, OpenMode::Output, 2); }), 55) << other;
      test::forgetFailure();
    }
    EXPECT_EQ(raisedBy([&] { open("DATA", OpenMode::Input, 1); }), 55);
    test::resetRun();
  }
  // Two numbers writing one new file.
  open("NEW", OpenMode::Output, 1);
  EXPECT_EQ(raisedBy([&] { open("./NEW", OpenMode::Output, 2); }), 55);
  expectUntouched(before, "old");
}

TEST_F(FileAccessErrors, ReadOnlyFileIsRefusedForWritingEvenForRoot) {
  for (const unsigned mode : {0444u, 0466u, 0044u}) {
    dir.write("DATA", "old");
    ASSERT_EQ(::chmod((dir / "DATA").c_str(), mode), 0);
    EXPECT_EQ(useFile("DATA", OpenMode::Output), 75) << std::oct << mode;
    expectUntouched("DATA\n", "old");
    EXPECT_EQ(fs::status(dir / "DATA").permissions(), fs::perms(mode));
  }
  ASSERT_EQ(::chmod((dir / "DATA").c_str(), 0444), 0);
  EXPECT_EQ(useFile("DATA", OpenMode::Input), 0);
}

// One step of the host failing: the number raised, whether the file stays open for the end
// of the run, and the old file as it was.
struct FaultCase {
  OpenMode mode;
  FileCall call;
  unsigned nth;
  int error;
  std::optional<std::size_t> count;
  FailureCode expected;
  bool staysOpen = false;
};

// The calls of opening an existing file for writing, in order: lstat, stat of the
// directory, the old file held (stat, open for writing, lock, fstat, stat), the new file made
// unnamed (open), named (linkat) and opened by its name (open), fchown, fchmod. Closing:
// write, seek, fsync, close, rename, then the directory's open, fsync and close; the old
// file's descriptor is closed last.
constexpr unsigned kCreation = 2;    // the second open
constexpr unsigned kNewClose = 1;    // the new file's own, at the commit
const FaultCase kFaults[] = {
    // Opening for reading.
    {OpenMode::Input, FileCall::Stat, 1, EACCES, {}, 75},
    {OpenMode::Input, FileCall::Stat, 1, ENOMEDIUM, {}, 71},
    {OpenMode::Input, FileCall::Stat, 1, EMEDIUMTYPE, {}, 72},
    {OpenMode::Input, FileCall::Stat, 1, EIO, {}, 57},
    {OpenMode::Input, FileCall::Stat, 1, ENAMETOOLONG, {}, 76},
    {OpenMode::Input, FileCall::Open, 1, EMFILE, {}, 53},
    {OpenMode::Input, FileCall::Open, 1, ENFILE, {}, 53},
    {OpenMode::Input, FileCall::Open, 1, ENOMEM, {}, 53},
    {OpenMode::Input, FileCall::Open, 1, EAGAIN, {}, 70},
    {OpenMode::Input, FileCall::Open, 1, ENXIO, {}, 68},
    {OpenMode::Input, FileCall::Open, 1, ENODEV, {}, 68},
    {OpenMode::Input, FileCall::Fstat, 1, EIO, {}, 57},
    // Reading and closing.
    {OpenMode::Input, FileCall::Read, 1, EIO, {}, 57, true},
    {OpenMode::Input, FileCall::Read, 2, EACCES, {}, 75, true},
    {OpenMode::Input, FileCall::Read, 1, EAGAIN, {}, 70, true},
    {OpenMode::Input, FileCall::Read, 1, EUCLEAN, {}, 57, true},
    // Finding and checking the file to be replaced.
    {OpenMode::Output, FileCall::Lstat, 1, EACCES, {}, 75},
    {OpenMode::Output, FileCall::Lstat, 1, EIO, {}, 57},
    {OpenMode::Output, FileCall::Stat, 1, ENOMEDIUM, {}, 71},
    {OpenMode::Output, FileCall::Open, 1, EMFILE, {}, 67},
    {OpenMode::Output, FileCall::Open, 1, ETXTBSY, {}, 70},
    {OpenMode::Output, FileCall::Open, 1, EROFS, {}, 70},
    {OpenMode::Output, FileCall::Open, 1, EACCES, {}, 75},
    {OpenMode::Output, FileCall::Open, 1, EPERM, {}, 75},
    {OpenMode::Output, FileCall::Open, 1, EMEDIUMTYPE, {}, 72},
    {OpenMode::Output, FileCall::Open, 1, EINVAL, {}, 67},
    // Making the new file.
    {OpenMode::Output, FileCall::Open, kCreation, EMFILE, {}, 67},
    {OpenMode::Output, FileCall::Open, kCreation, ENOENT, {}, 67},
    {OpenMode::Output, FileCall::Open, kCreation, ETXTBSY, {}, 75},
    {OpenMode::Output, FileCall::Open, kCreation, EIO, {}, 57},
    {OpenMode::Output, FileCall::Fchown, 1, EIO, {}, 57},
    // Writing out a full buffer: failures other than a full disk (which the in-place path
    // meets) leave the file open for the end of the run.
    {OpenMode::Output, FileCall::Write, 1, EIO, {}, 57, true},
    {OpenMode::Output, FileCall::Write, 1, EAGAIN, {}, 70, true},
    {OpenMode::Output, FileCall::Write, 1, EBADF, {}, 75, true},
    // Closing: the rest of the buffer, the position, the flush, the close, the rename.
    {OpenMode::Output, FileCall::Write, 2, EIO, {}, 57},
    {OpenMode::Output, FileCall::Write, 2, EACCES, {}, 75},
    {OpenMode::Output, FileCall::Seek, 1, EIO, {}, 63},
    {OpenMode::Output, FileCall::Sync, 1, EIO, {}, 57},
    {OpenMode::Output, FileCall::Sync, 1, EROFS, {}, 70},
    {OpenMode::Output, FileCall::Close, kNewClose, EIO, {}, 57},
    {OpenMode::Output, FileCall::Rename, 1, ENOENT, {}, 75},
    {OpenMode::Output, FileCall::Rename, 1, EIO, {}, 57},
};

// A refusal of the new file's place (a directory that takes no new file, a disk without room
// for a second copy, a name that takes no rename): the same contents go in place instead,
// and nothing is left beside the file.
struct InPlaceCase {
  FileCall call;
  unsigned nth;
  int error;
  std::optional<std::size_t> count = {};
};
const InPlaceCase kMetInPlace[] = {
    {FileCall::Open, kCreation, ENOSPC}, {FileCall::Open, kCreation, EDQUOT},
    {FileCall::Open, kCreation, EMLINK}, {FileCall::Open, kCreation, EACCES},
    {FileCall::Open, kCreation, EPERM},  {FileCall::Open, kCreation, EROFS},
    {FileCall::Write, 1, 0, 100},        {FileCall::Write, 1, 0, 0},
    {FileCall::Write, 1, ENOSPC},        {FileCall::Write, 1, EDQUOT},
    {FileCall::Write, 1, EFBIG},         {FileCall::Write, 2, 0, 10},
    {FileCall::Write, 2, ENOSPC},        {FileCall::Sync, 1, ENOSPC},
    {FileCall::Sync, 1, EDQUOT},         {FileCall::Close, kNewClose, EDQUOT},
    {FileCall::Rename, 1, EACCES},       {FileCall::Rename, 1, EPERM},
    {FileCall::Rename, 1, EBUSY},        {FileCall::Rename, 1, ENOSPC},
    {FileCall::Rename, 1, EROFS},        {FileCall::Rename, 1, EXDEV},
    {FileCall::Fchmod, 1, EROFS},
};

TEST_F(FileAccessErrors, ARefusedPlaceForTheNewFileIsMetByWritingInPlace) {
  for (const InPlaceCase& row : kMetInPlace) {
    dir.write("DATA", "old");
    test::clearFaults();
    test::planFault({row.call, row.nth, row.error, row.count});
    EXPECT_EQ(useFile("DATA", OpenMode::Output), 0)
        << "call " << static_cast<int>(row.call) << " #" << row.nth << ", errno " << row.error;
    runEndSlots();
    EXPECT_EQ(dir.read("DATA"), patternOf(600));
    EXPECT_EQ(dir.listing(), "DATA\n");
    test::forgetFailure();
  }
}

TEST_F(FileAccessErrors, EveryStepThatFailsRaisesItsNumberAndKeepsTheOldFile) {
  for (const FaultCase& row : kFaults) {
    dir.write("DATA", "old");
    test::clearFaults();
    test::planFault({row.call, row.nth, row.error, row.count});
    const FailureCode raised = useFile("DATA", row.mode);
    const std::string label = std::string(row.mode == OpenMode::Input ? "reading" : "writing") +
                              ", call " + std::to_string(static_cast<int>(row.call)) + " #" +
                              std::to_string(row.nth) + ", errno " + std::to_string(row.error);
    EXPECT_EQ(raised, row.expected) << label;
    EXPECT_EQ(isOpen(1), row.staysOpen) << label;
    expectUntouched("DATA\n", "old");
  }
}

// A file that was read stays held until the end of the run; its close is the run's last
// file step.
TEST_F(FileAccessErrors, ClosingAFileReadFailsAtTheEndOfTheRun) {
  struct Row {
    int error;
    FailureCode expected;
  };
  for (const Row row : {Row{EIO, 57}, Row{EBADF, 75}}) {
    dir.write("DATA", "old");
    test::clearFaults();
    test::planFault({FileCall::Close, 1, row.error});
    EXPECT_EQ(useFile("DATA", OpenMode::Input), 0);
    runEndSlots();
    EXPECT_EQ(currentFailureCode(), row.expected) << row.error;
    expectUntouched("DATA\n", "old");
  }
}

TEST_F(FileAccessErrors, MakingANewFileFailsWithoutLeavingOne) {
  struct Row {
    int error;
    FailureCode expected;
  };
  for (const Row row : {Row{ENOSPC, 67}, Row{EACCES, 75}, Row{EROFS, 70}}) {
    test::clearFaults();
    test::planFault({FileCall::Open, 1, row.error});
    EXPECT_EQ(useFile("NEW", OpenMode::Output), row.expected) << row.error;
    expectUntouched("", nullptr);
  }
}

TEST_F(FileAccessErrors, InterruptedCallsAreNeverReported) {
  for (const FileCall call : {FileCall::Open, FileCall::Read, FileCall::Write, FileCall::Seek,
                              FileCall::Sync, FileCall::Stat, FileCall::Lstat, FileCall::Fstat,
                              FileCall::Rename, FileCall::Fchmod, FileCall::Fchown}) {
    dir.write("DATA", "old");
    test::clearFaults();
    test::planFault({call, 1, EINTR});
    EXPECT_EQ(useFile("DATA", OpenMode::Input), 0) << static_cast<int>(call);
    EXPECT_EQ(useFile("DATA", OpenMode::Output), 0) << static_cast<int>(call);
    EXPECT_EQ(dir.read("DATA"), patternOf(600));
    EXPECT_EQ(dir.listing(), "DATA\n");
  }
}

TEST_F(FileAccessErrors, FlushOfTheDirectoryFailsAfterTheNewFileStands) {
  dir.write("DATA", "old");
  test::planFault({FileCall::Sync, 2, EIO});
  EXPECT_EQ(useFile("DATA", OpenMode::Output), 57);
  EXPECT_FALSE(isOpen(1));
  EXPECT_EQ(dir.read("DATA"), patternOf(600));
  EXPECT_EQ(dir.listing(), "DATA\n");
}

TEST_F(FileAccessErrors, BusyExecutableIsASharingViolation) {
  fs::copy_file("/bin/sleep", dir / "DATA");
  const std::string before = dir.read("DATA");
  FailureCode raised = 0;
  {
    const test::LaunchedProcess running{{.input = test::Input::Nothing,
                                         .output = test::Output::Nowhere,
                                         .errors = test::Output::Nowhere,
                                         .command = {(dir / "DATA").string(), "10"}}};
    // The kernel counts the file busy once the child has executed it.
    for (int tries = 0; tries < 200 && raised == 0; ++tries) {
      ::usleep(10000);
      raised = raisedBy([&] { open("DATA", OpenMode::Output); });
      if (raised == 0) test::resetRun();
    }
  }  // the running copy is killed and reaped here
  // A skip everywhere: whether a running program's file may be opened for writing is the
  // kernel's choice, not a lack of the machine's set-up.
  if (raised == 0) GTEST_SKIP() << "this kernel lets a running program's file be opened for writing";
  EXPECT_EQ(raised, 70);
  expectUntouched("DATA\n", nullptr);
  EXPECT_EQ(dir.read("DATA"), before);
}

// A small tmpfs of our own, mounted where the test may mount (as root), unmounted after.
class ScratchMount {
 public:
  ScratchMount(const fs::path& where, const char* options) : where_(where) {
    fs::create_directory(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("mount tmpfs: ") + std::strerror(errno);
    }
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool makeReadOnly() const {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(FileAccessErrors, FullFileSystemIsADiskFullAndKeepsTheOldFile) {
  const ScratchMount disk(dir / "disk", "size=64k,mode=0755");
  QZX_SKIP_IF_UNAVAILABLE(test::mountRefused(disk.why()));
  dir.write("disk/DATA", "old contents");
  const FailureCode raised = raisedBy([&] {
    open("disk/DATA", OpenMode::Output);
    for (int block = 0; block < 1024; ++block) put(patternOf(512));
    closeFile(1);
  });
  EXPECT_EQ(raised, 61);
  EXPECT_FALSE(isOpen(1));
  runEndSlots();
  EXPECT_EQ(dir.read("disk/DATA"), "old contents");
  EXPECT_EQ(test::listingOf(dir / "disk"), "DATA\n");
}

TEST_F(FileAccessErrors, ReadOnlyFileSystemIsAWriteProtectedDisk) {
  const ScratchMount disk(dir / "disk", "size=64k,mode=0755");
  QZX_SKIP_IF_UNAVAILABLE(test::mountRefused(disk.why()));
  dir.write("disk/DATA", "old contents");
  ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
  EXPECT_EQ(useFile("disk/DATA", OpenMode::Output), 70);
  runEndSlots();
  test::forgetFailure();
  EXPECT_EQ(useFile("disk/NEW", OpenMode::Output), 70);
  runEndSlots();
  test::forgetFailure();
  EXPECT_EQ(useFile("disk/DATA", OpenMode::Input), 0);
  EXPECT_EQ(dir.read("disk/DATA"), "old contents");
  EXPECT_EQ(test::listingOf(dir / "disk"), "DATA\n");
}

// Only behind a rollback copy: in the user's state directory, since the file's own directory
// takes no new file. Without any place for a copy the refusal stands and nothing changes.
TEST_F(FileAccessErrors, AWritableFileInADirectoryThatRefusesNewFilesIsWrittenInPlace) {
  struct Row {
    bool stateDirectory;
    FailureCode expected;
  };
  for (const Row row : {Row{false, 75}, Row{true, 0}}) {
    SCOPED_TRACE(row.stateDirectory ? "with a state directory" : "without a state directory");
    const test::TempDir place;
    fs::create_directory(place / "ro");
    fs::create_directory(place / "state");
    test::writeFile(place / "ro/DATA", "old contents");
    ASSERT_EQ(::chmod((place / "ro/DATA").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((place / "ro").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(place.path().c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root) {
      ASSERT_EQ(::chown((place / "state").c_str(), kNobody, kNobody), 0);
    }
    const String name{(place / "ro/DATA").string()};
    // Root may make files anywhere; an ordinary user shows the refusal.
    test::LaunchedProcess child{{.input = test::Input::Nothing,
                                 .user = root ? std::optional<unsigned>{kNobody} : std::nullopt,
                                 .inChild = [&] {
                                   ::unsetenv("HOME");
                                   ::unsetenv("XDG_STATE_HOME");
                                   if (row.stateDirectory) {
                                     ::setenv("XDG_STATE_HOME", (place / "state").c_str(), 1);
                                   }
                                   return static_cast<int>(useFile(name, OpenMode::Output));
                                 }}};
    const std::optional<int> status = child.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status)) << child.errors();
    EXPECT_EQ(static_cast<FailureCode>(WEXITSTATUS(*status)), row.expected);
    EXPECT_EQ(test::readFile(place / "ro/DATA"),
              row.expected == 0 ? patternOf(600) : "old contents");
    EXPECT_EQ(test::listingOf(place / "ro"), "DATA\n");
    EXPECT_EQ(test::listingOf(place / "state"), row.stateDirectory ? "qzxcnvt\n" : "");
    if (row.stateDirectory) {
      EXPECT_EQ(test::listingOf(place / "state/qzxcnvt"), "") << "the copy is removed";
    }
  }
}

// An immutable file refuses every write; a writable file in an immutable directory takes its
// new contents in place.
TEST_F(FileAccessErrors, ImmutableFileIsAnAccessErrorAndInAnImmutableDirectoryIsWrittenInPlace) {
  fs::create_directory(dir / "frozen");
  dir.write("frozen/DATA", "old contents");
  dir.write("DATA", "old");
  {
    const test::ImmutableFlag file(dir / "DATA");
    QZX_SKIP_IF_UNAVAILABLE(file.unavailable());
    EXPECT_EQ(useFile("DATA", OpenMode::Output), 75);
    expectUntouched("DATA\nfrozen\n", "old");
  }
  const test::ImmutableFlag directory(dir / "frozen");
  ASSERT_EQ(directory.failure(), "");
  const test::TempDir state;
  const char* const before = std::getenv("XDG_STATE_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);  // the rollback copy's place
  EXPECT_EQ(useFile("frozen/DATA", OpenMode::Output), 0);
  if (before != nullptr) {
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
  EXPECT_EQ(test::listingOf(state / "qzxcnvt"), "") << "the copy is removed";
  runEndSlots();
  EXPECT_EQ(dir.read("frozen/DATA"), patternOf(600));
  EXPECT_EQ(test::listingOf(dir / "frozen"), "DATA\n");
}

}  // namespace
}  // namespace qzx
