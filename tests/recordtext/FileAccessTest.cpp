// Data file access on real files: reading in blocks, the end of a file, push-back, writing
// in blocks into a new file that replaces the old one only at a successful close, the old
// file's permission bits, owner and symbolic links, and the end of the run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "failure/EndOfRun.h"
#include "recordtext/FileAccessFixture.h"
#include "support/FaultPlan.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

namespace fs = std::filesystem;
using test::hex;
using test::patternOf;
using test::raisedBy;

class FileReading : public test::FileAccessFixture {};

TEST_F(FileReading, AsksTheHostForBlocksOf512Bytes) {
  const std::string bytes = patternOf(1300);
  dir.write("DATA", bytes);
  open("DATA", OpenMode::Input);
  EXPECT_EQ(readToEnd(), bytes);
  EXPECT_EQ(test::callsMade(test::FileCall::Read), 4u);  // 512, 512, 276, then nothing
  EXPECT_FALSE(readByte(1));
  EXPECT_TRUE(readCursor(1).endMet());
  EXPECT_EQ(test::callsMade(test::FileCall::Read), 4u);  // the end is sticky
  closeFile(1);
  EXPECT_FALSE(isOpen(1));
}

TEST_F(FileReading, CtrlZEndsTheFileForGoodAndIsNeverHandedOut) {
  struct Row {
    std::string file;
    std::string expected;
  };
  // Splitting "AB\x1A" from "CD" matters: a hex escape takes every hex digit after it, so the
  // joined literal would read C and D as part of the escape.
  const Row rows[] = {
      {"AB\x1A" "CD", "AB"},
      {"\x1A", ""},
      {"", ""},
      {patternOf(512) + "\x1A" + "tail", patternOf(512)},  // at the start of the second block
  };
  for (const Row& row : rows) {
    dir.write("DATA", row.file);
    open("DATA", OpenMode::Input);
    EXPECT_EQ(readToEnd(), row.expected) << hex(row.file);
    EXPECT_FALSE(readByte(1));
    EXPECT_FALSE(readByte(1));
    closeFile(1);
    // A run keeps the bytes it has read of a file and hands them out again at a later open, so
    // without the reset a row could be given the contents of the row before.
    test::resetRun();  // the next row is another run
  }
}

TEST_F(FileReading, PushBackGivesTheLastByteAgainAcrossABlockEnd) {
  const std::string bytes = patternOf(514);
  dir.write("DATA", bytes);
  open("DATA", OpenMode::Input);
  // These 512 reads use up the first block, so the next one fetches the second block and the
  // push-back falls on that block's very first byte. The later push-back covers the last byte of
  // the file, before its end has been met.
  for (int i = 0; i < 512; ++i) readByte(1);
  ASSERT_EQ(readByte(1), static_cast<Byte>(bytes[512]));
  unreadByte(1);
  EXPECT_EQ(readByte(1), static_cast<Byte>(bytes[512]));
  EXPECT_EQ(readByte(1), static_cast<Byte>(bytes[513]));
  unreadByte(1);
  EXPECT_EQ(readByte(1), static_cast<Byte>(bytes[513]));
  EXPECT_FALSE(readByte(1));
  closeFile(1);
}

TEST_F(FileReading, TwoNumbersMayReadOneFile) {
  dir.write("DATA", "xy");
  // Each number has its own position: reading 1 to the end leaves 255 at the first byte.
  open("DATA", OpenMode::Input, 1);
  open("DATA", OpenMode::Input, 255);
  EXPECT_EQ(readToEnd(1), "xy");
  EXPECT_EQ(readToEnd(255), "xy");
  closeFile(255);
  closeFile(1);
}

class FileWriting : public test::FileAccessFixture {
 protected:
  std::string newFileName() const {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // With no such entry the result is the empty string.
      if (name.rfind("QZ", 0) == 0) return name;
    }
    return {};
  }
};

TEST_F(FileWriting, OldFileStaysUntilCloseWhileBlocksGoOutAsTheyFill) {
  dir.write("DATA", "old contents");
  const std::string bytes = patternOf(1100);
  open("DATA", OpenMode::Output);
  EXPECT_EQ(newFileName(), "") << "the new file has no name while it is written";
  // A full buffer is not written until another byte comes. Byte 513 sends the first block, byte
  // 1025 the second, and 1100 - 1024 = 76 bytes wait for the close.
  put(bytes.substr(0, 512));
  EXPECT_EQ(test::callsMade(test::FileCall::Write), 0u);
  put(bytes.substr(512, 1));
  EXPECT_EQ(test::callsMade(test::FileCall::Write), 1u);
  put(bytes.substr(513));
  EXPECT_EQ(test::callsMade(test::FileCall::Write), 2u);
  EXPECT_EQ(dir.read("DATA"), "old contents");
  EXPECT_EQ(dir.listing(), "DATA\n");
  closeFile(1);
  EXPECT_EQ(dir.read("DATA"), bytes);
  EXPECT_EQ(dir.listing(), "DATA\n");
  EXPECT_EQ(test::callsMade(test::FileCall::Write), 3u);  // 512, 512, the last 76 at close
}

// A writer's spans go straight into the buffer while they fit, and so do bytes laid out in
// its room; the host is handed the buffer whole each time it is full and another byte
// comes, the rest at the close, wherever the buffer's end falls in a span.
TEST_F(FileWriting, AWriteCursorHandsTheHostWholeBlocks) {
  std::string expected;
  open("DATA", OpenMode::Output);
  // Spans of 0 to 40 bytes mostly fit in the buffer, while those of 600 to 640 are longer than a
  // block and must cross at least one buffer end.
  for (const std::size_t longer : {0u, 600u}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string span = patternOf(length + longer);
      WriteCursor cursor = writeCursor(1);
      cursor.put({reinterpret_cast<const Byte*>(span.data()), span.size()});
      expected += span;
      // As much of the room as a short item takes; all of it is written over.
      const std::span<Byte> room = cursor.room();
      // At most 16 bytes, and never more than the span holds, since length % 17 is no greater than
      // length. The room may be smaller still near the buffer's end.
      const std::size_t laidOut = std::min(room.size(), length % 17);
      // Filling the whole room shows that only the bytes passed to advance count: a '#' reaching
      // the file would break the comparison at the end.
      std::fill(room.begin(), room.end(), Byte{'#'});
      std::copy_n(span.begin(), laidOut, room.begin());
      cursor.advance(laidOut);
      expected += span.substr(0, laidOut);
    }
  }
  // Before the close a last full block is still held back, hence the - 1: 1024 bytes would give 1
  // write here and 2 after the close, 1025 bytes 2 and then 3.
  EXPECT_EQ(test::callsMade(test::FileCall::Write), (expected.size() - 1) / 512);
  closeFile(1);
  EXPECT_EQ(dir.read("DATA"), expected);
  EXPECT_EQ(test::callsMade(test::FileCall::Write), (expected.size() + 511) / 512);
}

TEST_F(FileWriting, NewContentsReplaceAllOfTheOld) {
  struct Row {
    const char* old;
    std::string written;
  };
  // The rows cover a close with nothing written, which leaves an empty file, new contents shorter
  // than the old, and a Ctrl-Z, which is an ordinary byte when written.
  const Row rows[] = {{"old contents", ""}, {"old contents", "new"}, {"", "\x1A"}};
  for (const Row& row : rows) {
    dir.write("DATA", row.old);
    open("DATA", OpenMode::Output);
    put(row.written);
    closeFile(1);
    EXPECT_EQ(dir.read("DATA"), row.written) << hex(dir.read("DATA"));
    EXPECT_EQ(dir.listing(), "DATA\n");
  }
}

// A close with a check hands it the very bytes given to the host, over several blocks, to
// read under the file's number from their start as often as it likes, before they take the
// file's place, which they do only where the check passes them. Refused, or where the
// check itself fails, the file keeps its old contents, through a replacement and in place
// (a file with a second link) alike, and nothing is left open or beside it.
TEST_F(FileWriting, ACheckedCloseReadsTheNewContentsBackBeforeTheyTakeThePlace) {
  enum class Check { Passes, Refuses, Fails };
  const std::string contents = patternOf(1300);
  int file = 0;
  for (const bool linked : {false, true}) {
    for (const Check check : {Check::Passes, Check::Refuses, Check::Fails}) {
      const std::string name = "DATA" + std::to_string(++file);
      dir.write(name, "old contents");
      if (linked) fs::create_hard_link(dir.path() / name, dir.path() / (name + ".LNK"));
      open(name, OpenMode::Output);
      std::string firstPass;
      std::string secondPass;
      checkAtClose(1, [&](const NewContents& newContents) {
        // Written in place, the file's bytes are already new (behind a rollback copy).
        if (!linked) {
          EXPECT_EQ(dir.read(name), "old contents");
        }
        newContents.openForReading();
        firstPass = readToEnd();
        closeFile(1);
        newContents.openForReading();
        secondPass = readToEnd().substr(0, 10);
        if (check == Check::Fails) raiseError(error::InputPastEndOfFile);
        return check == Check::Passes;
      });
      put(contents);
      const FailureCode code = raisedBy([] { closeFile(1); });
      const std::string where = name + (linked ? " linked" : "");
      EXPECT_EQ(hex(firstPass), hex(contents)) << where;
      EXPECT_EQ(secondPass, contents.substr(0, 10)) << where;
      const FailureCode expected = check == Check::Passes    ? 0
                                   : check == Check::Refuses ? error::FieldCannotBeWritten
                                                             : error::InputPastEndOfFile;
      EXPECT_EQ(code, expected) << where;
      EXPECT_FALSE(isOpen(1)) << where;
      const std::string now = check == Check::Passes ? contents : "old contents";
      EXPECT_EQ(dir.read(name), now) << where;
      if (linked) {
        EXPECT_EQ(dir.read(name + ".LNK"), now) << where;
      }
      test::resetRun();
    }
  }
  EXPECT_EQ(dir.listing(),
            "DATA1\nDATA2\nDATA3\nDATA4\nDATA4.LNK\nDATA5\nDATA5.LNK\nDATA6\nDATA6.LNK\n");
}

TEST_F(FileWriting, MissingFileIsCreatedAsANormalFile) {
  // The mask is set so that the expected mode is fixed: 0666 without the bits of 022 is 0644. It
  // belongs to the whole process, so the former one is put back.
  const mode_t mask = ::umask(022);
  open("NEW.DAT", OpenMode::Output);
  put("abc");
  closeFile(1);
  ::umask(mask);
  EXPECT_EQ(dir.read("NEW.DAT"), "abc");
  EXPECT_EQ(fs::status(dir / "NEW.DAT").permissions(), fs::perms(0644));
  EXPECT_EQ(dir.listing(), "NEW.DAT\n");
}

TEST_F(FileWriting, PermissionBitsAreKeptWhateverTheUmask) {
  // This mask takes every group and other bit from a newly created file, so a mode such as 0640
  // survives only if it is set explicitly.
  const mode_t mask = ::umask(077);
  for (const unsigned mode : {0600u, 0640u, 0604u, 0755u, 0622u, 02755u, 04700u}) {
    dir.write("DATA", "old");
    // The mode is set after the contents are written, because a write may clear the set-user and
    // set-group bits; chmod itself ignores the umask.
    ASSERT_EQ(::chmod((dir / "DATA").c_str(), mode), 0);
    open("DATA", OpenMode::Output);
    put("new");
    closeFile(1);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "DATA").c_str(), &st), 0);
    // 07777 drops the file type but keeps the set-user and set-group bits that the last two modes
    // carry.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(dir.read("DATA"), "new");
  }
  ::umask(mask);
}

TEST_F(FileWriting, OwnerAndGroupAreKeptWhereTheProcessMaySetThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  dir.write("DATA", "old");
  // The kernel takes plain numbers, so no such account need exist. Two different values would show
  // up a swap of owner and group.
  ASSERT_EQ(::chown((dir / "DATA").c_str(), 1234, 5678), 0);
  open("DATA", OpenMode::Output);
  put("new");
  closeFile(1);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "DATA").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
}

TEST_F(FileWriting, SymbolicLinksStayAndTheFileBehindThemIsReplaced) {
  fs::create_directory(dir / "real");
  dir.write("real/DATA", "old");
  fs::create_symlink("real/DATA", dir / "HOP");             // relative to its own directory
  fs::create_symlink(dir / "HOP", dir / "QZX.DAT");         // absolute, to another link
  fs::create_symlink("real/NEW", dir / "DANGLING");          // to a file not yet there
  open("QZX.DAT", OpenMode::Output);
  put("new");
  closeFile(1);
  open("DANGLING", OpenMode::Output);
  put("made");
  closeFile(1);
  // Had the new file been renamed over the name as given, a regular file would stand here and
  // read_symlink would throw.
  EXPECT_EQ(fs::read_symlink(dir / "QZX.DAT"), dir / "HOP");
  EXPECT_EQ(fs::read_symlink(dir / "HOP"), "real/DATA");
  EXPECT_EQ(dir.read("real/DATA"), "new");
  EXPECT_EQ(fs::read_symlink(dir / "DANGLING"), "real/NEW");
  EXPECT_EQ(dir.read("real/NEW"), "made");
  EXPECT_EQ(dir.listing(), "DANGLING\nHOP\nQZX.DAT\nreal\n");
}

TEST_F(FileWriting, ReadingAFileBeingWrittenSeesTheOldContents) {
  dir.write("DATA", "old");
  open("DATA", OpenMode::Output, 1);
  // 600 bytes are more than a block, so part of the new contents has already gone to the host when
  // the reader opens the file.
  put(patternOf(600));
  open("DATA", OpenMode::Input, 2);
  EXPECT_EQ(readToEnd(2), "old");
  closeFile(2);
  closeFile(1);
  EXPECT_EQ(dir.read("DATA"), patternOf(600));
}

class EndOfRunClose : public test::FileAccessFixture {
 protected:
  // The base set-up comes first, since its reset would release files opened before it. Both
  // writers hold only 5 bytes, less than a block, so nothing of theirs reaches the host until a
  // close.
  void SetUp() override {
    FileAccessFixture::SetUp();
    dir.write("A", "old A");
    dir.write("B", "old B");
    dir.write("C", "old C");
    open("A", OpenMode::Output, 1);
    put("new A", 1);
    open("B", OpenMode::Input, 2);
    open("C", OpenMode::Output, 3);
    put("new C", 3);
  }
};

TEST_F(EndOfRunClose, NormalEndClosesEveryFileWithItsBufferedBytes) {
  runEndSlots();
  EXPECT_EQ(dir.read("A"), "new A");
  EXPECT_EQ(dir.read("C"), "new C");
  EXPECT_FALSE(isOpen(1) || isOpen(2) || isOpen(3));
  EXPECT_EQ(dir.listing(), "A\nB\nC\n");
}

TEST_F(EndOfRunClose, AfterAFailureWhatWasBeingWrittenIsDiscarded) {
  // raisedBy catches the exception but leaves the failure recorded, and that record makes the end
  // of the run discard the files instead of closing them.
  EXPECT_EQ(raisedBy([] { raiseError(error::InputPastEndOfFile); }), 62);
  runEndSlots();
  EXPECT_EQ(dir.read("A"), "old A");
  EXPECT_EQ(dir.read("C"), "old C");
  EXPECT_FALSE(isOpen(1) || isOpen(2) || isOpen(3));
  EXPECT_EQ(dir.listing(), "A\nB\nC\n");
}

TEST_F(EndOfRunClose, FailureWhileClosingDiscardsTheFilesAfterIt) {
  // Only the first rename fails. The other writer's rename would succeed, so its old contents
  // remain only because the recorded failure stops its replacement.
  test::planFault({test::FileCall::Rename, 1, EIO});
  runEndSlots();
  // The failure does not escape from runEndSlots as an exception; its number is read from the
  // record.
  EXPECT_EQ(currentFailureCode(), 57);
  EXPECT_EQ(dir.read("A"), "old A");
  EXPECT_EQ(dir.read("C"), "old C");
  EXPECT_FALSE(isOpen(1) || isOpen(2) || isOpen(3));
  EXPECT_EQ(dir.listing(), "A\nB\nC\n");
}

}  // namespace
}  // namespace qzx
