// A read statement walks the blocks of its file in place, and the file's read position must
// be exactly where the statement stopped on every way out: an error in the middle of a
// statement, the end of the file, a Ctrl-Z, the file closed and its number opened again, a
// write between two read statements, a termination signal. The host hands the blocks over
// in reads of 1, 2, 3, 5 and 512 bytes, so that fields, line ends and the stopping points
// fall on every place of a block.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "failure/RaiseError.h"
#include "host/Signals.h"
#include "recordtext/FileAccessFixture.h"
#include "recordtext/RecordText.h"
#include "support/FaultPlan.h"
#include "support/Launcher.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

using test::hex;
using test::raisedBy;

constexpr Integer kFile = 1;
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 5, 512};

// Every host read from now on, enough for size bytes, gives at most blockSize bytes; a
// signal may be sent just before one of them.
void planShortReads(std::size_t size, std::size_t blockSize, unsigned signalAtRead = 0) {
  test::clearFaults();
  for (unsigned nth = 1; nth <= size / blockSize + 2; ++nth) {
    test::planFault({test::FileCall::Read, nth, 0, blockSize, nth == signalAtRead ? SIGTERM : 0});
  }
}

class ReadPosition : public test::FileAccessFixture {
 protected:
  // The file opened for reading, its host reads giving at most blockSize bytes each.
  void openInBlocks(const std::string& file, const std::string& bytes, std::size_t blockSize,
                    Integer number = kFile) {
    dir.write(file, bytes);
    open(file, OpenMode::Input, number);
    planShortReads(bytes.size(), blockSize);
  }

  // Read statements over the file: items S (String) and I (Integer), statements separated
  // by '|'. The values given, blank-separated, ending with "<code>" where one was raised.
  static std::string given(std::string_view statements) {
    std::string out;
    beginInput(kFile);
    for (const char item : statements) {
      if (item == '|') {
        endInput();
        beginInput(kFile);
        continue;
      }
      String text;
      Integer number = 0;
      const FailureCode code = raisedBy([&] {
        if (item == 'S') inputString(text);
        if (item == 'I') inputInteger(number);
      });
      if (!out.empty()) out += ' ';
      if (code != 0) {
        test::forgetFailure();
        return out + "<" + std::to_string(code) + ">";
      }
      out += item == 'S' ? std::string(text.view()) : std::to_string(number);
    }
    endInput();
    return out;
  }
};

struct ExitCase {
  const char* name;
  std::string file;
  const char* statements;
  std::string given;
  std::string rest;  // the bytes still unread after the statements
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ReadPosition_StatementExit : public ReadPosition,
                                   public testing::WithParamInterface<ExitCase> {};

TEST_P(ReadPosition_StatementExit, LeavesTheFileAtTheNextUnreadByte) {
  const ExitCase& c = GetParam();
  for (const std::size_t blockSize : kBlockSizes) {
    openInBlocks("DATA", c.file, blockSize);
    EXPECT_EQ(given(c.statements), c.given) << "blocks of " << blockSize;
    EXPECT_EQ(endOfFile(kFile), c.rest.empty() ? kTrue : kFalse) << "blocks of " << blockSize;
    EXPECT_EQ(hex(readToEnd()), hex(c.rest)) << "blocks of " << blockSize;
    closeFile(kFile);
    test::resetRun();  // the next block size is another run
  }
}

const std::string kLongField(700, 'x');

INSTANTIATE_TEST_SUITE_P(
    Ways, ReadPosition_StatementExit,
    testing::Values(ExitCase{"a number out of range in the middle of a statement",
                             "1,40000,7\r\nx\r\n", "III|S", "1 <6>", "7\r\nx\r\n"},
                    ExitCase{"a type mismatch in the middle of a statement", "2,5.0%,8\r\n", "III",
                             "2 <13>", "8\r\n"},
                    ExitCase{"a statement ends after its last field, the line not skipped",
                             "a,b,c\r\nd\r\n", "SS", "a b", "c\r\nd\r\n"},
                    ExitCase{"the line end is taken with the last field of a line", "a,b\r\nc\r\n",
                             "SS|S", "a b c", ""},
                    ExitCase{"the end of the file in the middle of a statement", "a,bc", "SSS",
                             "a bc <62>", ""},
                    ExitCase{"blanks after the last line are no field", "a\r\n   ", "S|S", "a <62>",
                             ""},
                    ExitCase{"a Ctrl-Z ends the file and is never read past",
                             "a,b\x1A"
                             "c,d\r\n",
                             "SS|S", "a b <62>", ""},
                    ExitCase{"a Ctrl-Z inside a quoted field",
                             "\"ab\x1A"
                             "cd\",e\r\n",
                             "SS", "ab <62>", ""},
                    ExitCase{"a field over many blocks", kLongField + ",y\r\nz", "SS",
                             kLongField + " y", "z"}));

TEST_F(ReadPosition, ANumberOpenedAgainStartsAtItsNewFilesFirstByte) {
  for (const std::size_t blockSize : kBlockSizes) {
    openInBlocks("A", "a,b\r\n", blockSize);
    EXPECT_EQ(given("S"), "a");
    closeFile(kFile);
    openInBlocks("B", "x,y\r\n", blockSize);
    EXPECT_EQ(given("S"), "x") << "blocks of " << blockSize;
    closeFile(kFile);
    open("A", OpenMode::Input);  // a second pass over a file read before
    EXPECT_EQ(given("SS"), "a b") << "blocks of " << blockSize;
    EXPECT_EQ(endOfFile(kFile), kTrue);
    closeFile(kFile);
    test::resetRun();
  }
}

TEST_F(ReadPosition, AWriteStatementBetweenReadStatementsMovesNothing) {
  for (const std::size_t blockSize : kBlockSizes) {
    openInBlocks("IN", "a,b\r\nc\r\n", blockSize);
    open("OUT", OpenMode::Output, 2);
    EXPECT_EQ(given("S"), "a");
    beginWrite(2);
    writeString(String{std::string_view{"new"}}, true);
    EXPECT_EQ(raisedBy([] { beginWrite(kFile); }), error::BadFileMode);
    test::forgetFailure();
    closeFile(2);
    EXPECT_EQ(given("S|S"), "b c") << "blocks of " << blockSize;
    closeFile(kFile);
    EXPECT_EQ(dir.read("OUT"), "\"new\"\r\n");
    // The file just read, written under the same number.
    open("IN", OpenMode::Output);
    beginWrite(kFile);
    writeInteger(1, true);
    closeFile(kFile);
    EXPECT_EQ(dir.read("IN"), "1\r\n");
    test::resetRun();
  }
}

// In a child process, since a noted termination signal stays for the rest of the process.
// The signal comes just before the host's third read; the field goes on through that block
// and the run ends where the next block would be read: all of the third block is taken, and
// no fourth read is made. The child's exit code tells what it saw.
int readThroughATerminationSignal(std::size_t size, std::size_t blockSize) {
  [[maybe_unused]] const auto undo = host::catchTerminationSignals();
  planShortReads(size, blockSize, 3);
  String field{std::string_view{"old"}};
  try {
    beginInput(kFile);
    inputString(field);
    return 1;  // read to its end: the signal was not seen
  } catch (const RunEnd& end) {
    if (end.signal != SIGTERM) return 2;
  }
  if (test::callsMade(test::FileCall::Read) != 3) return 3;
  if (field.view() != "old") return 4;
  if (!readCursor(kFile).unread().empty() || readCursor(kFile).endMet()) return 5;
  return 0;
}

TEST_F(ReadPosition, ATerminationSignalEndsTheRunAtTheNextBlockOfAField) {
  for (const std::size_t blockSize : {1u, 2u, 5u, 512u}) {
    const std::string bytes(2000, 'x');
    openInBlocks("DATA", bytes, blockSize);
    test::LaunchedProcess child{{.input = test::Input::Nothing, .inChild = [&] {
                                   return readThroughATerminationSignal(bytes.size(), blockSize);
                                 }}};
    // A hang ends the child instead of the test.
    const std::optional<int> status = child.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status && WIFEXITED(*status)) << "blocks of " << blockSize << child.errors();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "blocks of " << blockSize;
    closeFile(kFile);
    test::resetRun();
  }
}

}  // namespace
}  // namespace qzx
