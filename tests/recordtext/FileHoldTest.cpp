// A data file held by a run: read only once however many passes go over it, locked against
// every other run from its first open to the end of its rewrite, and replaced only while it
// is still the very file that was read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "failure/EndOfRun.h"
#include "host/FileCalls.h"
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

// Every block read, as the host's table was asked for it: where, and how many bytes it gave.
std::vector<std::string> blockReads;

host::FileCalls loggingBlockReads() {
  host::FileCalls calls = host::hostFileCalls();
  calls.read = [](int fd, std::span<Byte> into) {
    const std::int64_t got = host::hostFileCalls().read(fd, into);
    blockReads.push_back("read " + std::to_string(got));
    return got;
  };
  calls.readAt = [](int fd, std::span<Byte> into, std::uint64_t offset) {
    const std::int64_t got = host::hostFileCalls().readAt(fd, into, offset);
    blockReads.push_back("readAt " + std::to_string(offset) + " " + std::to_string(got));
    return got;
  };
  return calls;
}

// One step of a run over held files: an open for reading, a close, so many bytes taken, or
// a Ctrl-Z written at an offset (count) by another process, which the lock does not stop.
struct PassStep {
  enum Kind { Open, Close, Take, CtrlZWritten } kind;
  Integer number = 1;
  std::size_t count = 0;
};

// Up to count bytes of the file under the number, taken as a statement's reader takes them:
// all its unread bytes at once, then a refill. Into out, so that a failure leaves what was
// taken.
void takeThroughCursor(Integer number, std::size_t count, std::string& out) {
  ReadCursor cursor = readCursor(number);
  count += out.size();
  while (out.size() < count) {
    const Bytes unread = cursor.unread();
    if (unread.empty()) {
      if (!cursor.refill()) break;
      continue;
    }
    const std::size_t take = std::min(unread.size(), count - out.size());
    out.append(reinterpret_cast<const char*>(unread.data()), take);
    cursor.consume(take);
  }
}

TEST_F(FileHold, ACursorReadsTheBytesAndBlocksThatReadingByteByByteReads) {
  constexpr std::size_t kLong = 200 * 1024;  // more than a run keeps of a file
  constexpr std::size_t kAll = 1u << 30;
  using enum PassStep::Kind;
  struct Row {
    const char* name;
    std::string file;
    std::vector<PassStep> steps;
  };
  const std::string withCtrlZ = patternOf(150 * 1024 + 77) + "\x1A" + patternOf(1000);
  const std::string ctrlZAtBlockStart = patternOf(150 * 1024) + "\x1A" + patternOf(1000);
  const Row rows[] = {
      {"passes beyond the bytes kept",
       patternOf(kLong),
       {{Open},
        {Take, 1, kAll},
        {Close},
        {Open},
        {Take, 1, kAll},
        {Close},
        {Open},
        {Take, 1, 100 * 1024},
        {Close}}},
      {"a first pass that stops early",
       patternOf(kLong),
       {{Open}, {Take, 1, 90 * 1024}, {Close}, {Open}, {Take, 1, kAll}, {Close}}},
      {"a second number ahead of the first pass, then the first behind it",
       patternOf(kLong),
       {{Open, 1},
        {Take, 1, 100 * 1024},
        {Open, 2},
        {Take, 2, 150 * 1024},
        {Take, 1, kAll},
        {Take, 2, kAll},
        {Close, 1},
        {Close, 2}}},
      {"a Ctrl-Z within a block beyond the bytes kept",
       withCtrlZ,
       {{Open}, {Take, 1, kAll}, {Close}, {Open}, {Take, 1, kAll}, {Take, 1, kAll}, {Close}}},
      {"a Ctrl-Z first in a block beyond the bytes kept",
       ctrlZAtBlockStart,
       {{Open}, {Take, 1, kAll}, {Close}, {Open}, {Take, 1, kAll}, {Take, 1, kAll}, {Close}}},
      {"a Ctrl-Z that another process writes where a later pass reads the file again",
       patternOf(kLong),
       {{Open},
        {Take, 1, kAll},
        {Close},
        {CtrlZWritten, 0, 100 * 1024 + 5},
        {Open},
        {Take, 1, kAll},
        {Take, 1, kAll},
        {Close}}},
      {"a short file",
       patternOf(1300),
       {{Open}, {Take, 1, 600}, {Close}, {Open}, {Take, 1, kAll}, {Close}}},
  };
  const host::FileCalls logging = loggingBlockReads();
  for (const Row& row : rows) {
    struct Pass {
      std::vector<std::string> taken;
      std::vector<std::string> reads;
    } pass[2];
    for (const bool byCursor : {false, true}) {
      test::resetRun();
      dir.write("DATA", row.file);
      blockReads.clear();
      const host::FileCalls& before = host::useFileCalls(logging);
      for (const PassStep& step : row.steps) {
        if (step.kind == Open) open("DATA", OpenMode::Input, step.number);
        if (step.kind == Close) closeFile(step.number);
        if (step.kind == CtrlZWritten) {
          const int fd = ::open((dir / "DATA").c_str(), O_WRONLY);
          ASSERT_EQ(::pwrite(fd, "\x1A", 1, static_cast<off_t>(step.count)), 1);
          ::close(fd);
        }
        if (step.kind != Take) continue;
        std::string taken;
        if (byCursor) {
          takeThroughCursor(step.number, step.count, taken);
        } else {
          while (taken.size() < step.count) {
            const auto byte = readByte(step.number);
            if (!byte) break;
            taken += static_cast<char>(*byte);
          }
        }
        pass[byCursor].taken.push_back(taken);
      }
      host::useFileCalls(before);
      pass[byCursor].reads = blockReads;
    }
    EXPECT_EQ(pass[1].taken, pass[0].taken) << row.name;
    EXPECT_EQ(pass[1].reads, pass[0].reads) << row.name;
  }
}

TEST_F(FileHold, ACursorMeetsAFailedReadWhereReadingByteByByteMeetsIt) {
  const std::string bytes = patternOf(200 * 1024);
  // The first pass reads 400 blocks and the end; the second reads the held file again from
  // its 129th block on, past the bytes kept.
  for (const unsigned failing : {402u, 500u, 673u}) {
    FailureCode raised[2] = {};
    std::size_t takenBefore[2] = {};
    for (const bool byCursor : {false, true}) {
      test::resetRun();
      dir.write("DATA", bytes);
      test::clearFaults();
      test::planFault({FileCall::Read, failing, EIO});
      std::string taken;
      raised[byCursor] = raisedBy([&] {
        for (int pass = 0; pass < 2; ++pass) {
          open("DATA", OpenMode::Input);
          if (byCursor) {
            takeThroughCursor(1, std::size_t{1} << 30, taken);
          } else {
            while (const auto byte = readByte(1)) taken += static_cast<char>(*byte);
          }
          closeFile(1);
        }
      });
      takenBefore[byCursor] = taken.size();
      test::forgetFailure();
    }
    EXPECT_NE(raised[0], 0) << failing;
    EXPECT_EQ(raised[1], raised[0]) << failing;
    EXPECT_EQ(takenBefore[1], takenBefore[0]) << failing;
  }
}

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
