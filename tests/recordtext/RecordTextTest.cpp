// Read statements, the end-of-file test and write statements on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "NumberTextTestSupport.h"
#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "failure/Termination.h"
#include "recordtext/FieldScan.h"
#include "recordtext/FileAccess.h"
#include "recordtext/NumberText.h"
#include "recordtext/RecordText.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

constexpr Integer kFile = 1;

class RecordTextFile : public testing::Test {
 protected:
  void TearDown() override {
    closeFile(kFile);
    test::forgetFailure();
  }

  String name(std::string_view file = "DATA.DAT") const { return String{(dir_ / file).string()}; }

  void openForReading(const std::string& bytes) {
    dir_.write("DATA.DAT", bytes);
    openFile(name(), kFile, OpenMode::Input);
  }

  std::string written(const std::function<void()>& statements) {
    openFile(name(), kFile, OpenMode::Output);
    statements();
    closeFile(kFile);
    return dir_.read("DATA.DAT");
  }

  static FailureCode codeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const RunEnd& end) {
      test::forgetFailure();
      return end.code;
    }
    return 0;
  }

  // The next field read by the number item, a Single's or an Integer's, as the general way
  // reads the field's text alone: the same value, or the same failure with the variable as
  // it was, and the field ending as given.
  static void expectNumberItemAsTheGeneralWay(bool single, std::string_view field, FieldEnd end,
                                              const std::string& where) {
    const Bytes text = test::bytesOf(field);
    if (single) {
      Single expected = -1.25f;
      Single value = -1.25f;
      const FailureCode code = codeOf([&] { expected = parseSingle(text); });
      EXPECT_EQ(codeOf([&] { EXPECT_EQ(inputSingle(value), end) << where; }), code) << where;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected))
          << where;
    } else {
      Integer expected = -123;
      Integer value = -123;
      const FailureCode code = codeOf([&] { expected = parseInteger(text); });
      EXPECT_EQ(codeOf([&] { EXPECT_EQ(inputInteger(value), end) << where; }), code) << where;
      EXPECT_EQ(value, expected) << where;
    }
  }

  test::TempDir dir_;
};

TEST_F(RecordTextFile, AWriteStatementIsOneLineInTheWriteForm) {
  const std::string bytes = written([] {
    beginWrite(kFile);
    writeInteger(7, false);
    writeSingle(0.5f, false);
    writeString(String{std::string_view{"abc"}}, false);
    writeString(String{}, true);
    beginWrite(kFile);
    writeInteger(-5, false);
    writeSingle(-0.5f, false);
    writeInteger(-32768, false);
    writeString(String{std::string_view{"say \"hi\""}}, true);
  });
  // A String with a double quote in it stands unquoted, as it reads back.
  EXPECT_EQ(hex(bytes), hex("7,.5,\"abc\",\"\"\r\n-5,-.5,-32768,say \"hi\"\r\n"));
}

// Every String is written in a form that the read statement reads back exactly: in quotes
// where it holds no double quote (commas, line ends and blanks around it included), as it
// stands where it holds one and the string rules read it back whole, and else not at all:
// error 65 before any byte of it, and requireWritable says so before the statement.
TEST_F(RecordTextFile, EveryStringWrittenReadsBackOrIsRefused) {
  struct Row {
    std::string text;
    const char* form;  // the bytes written for it; nullptr: refused
  };
  const std::string longWithQuote = std::string(600, 'x') + "\"" + std::string(600, 'y');
  const Row rows[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {" a, b ", "\" a, b \""},
      {"a\r\nb\rc\nd", "\"a\r\nb\rc\nd\""},
      {"\t", "\"\t\""},
      {"say \"hi\"", "say \"hi\""},
      {"Paint 12\" screen", "Paint 12\" screen"},
      {"a\"", "a\""},
      {"a\"\t", "a\"\t"},
      {"a \" b", "a \" b"},
      {longWithQuote, longWithQuote.c_str()},
      {"\"quoted\"", nullptr},
      {"\"", nullptr},
      {" a\"", nullptr},
      {"\ta\"", nullptr},
      {"a\" ", nullptr},
      {"a\",b", nullptr},
      {"a\"\r\nb", nullptr},
      {"a\"\nb", nullptr},
      {"a\"\rb", nullptr},
      {std::string("a\0b", 3), nullptr},
      {"a\x1A"
       "b",
       nullptr},
      {std::string("a\"\0b", 4), nullptr},
  };
  int file = 0;
  for (const Row& row : rows) {
    const String text{std::string_view{row.text}};
    const std::string where = hex(row.text);
    const String fileName = name("R" + std::to_string(++file));
    EXPECT_EQ(codeOf([&] { requireWritable(text); }), row.form ? 0 : error::FieldCannotBeWritten)
        << where;
    openFile(fileName, kFile, OpenMode::Output);
    beginWrite(kFile);
    writeInteger(1, false);
    EXPECT_EQ(codeOf([&] { writeString(text, false); }), row.form ? 0 : error::FieldCannotBeWritten)
        << where;
    if (row.form == nullptr) writeString(String{std::string_view{"refused"}}, false);
    writeInteger(2, true);
    closeFile(kFile);
    const std::string expected =
        std::string("1,") + (row.form ? row.form : "\"refused\"") + ",2\r\n";
    EXPECT_EQ(hex(dir_.read("R" + std::to_string(file))), hex(expected)) << where;
    if (row.form == nullptr) continue;
    openFile(fileName, kFile, OpenMode::Input);
    Integer before = 0;
    Integer after = 0;
    String back;
    beginInput(kFile);
    inputInteger(before);
    inputString(back);
    inputInteger(after);
    endInput();
    EXPECT_EQ(hex(back.view()), hex(row.text));
    EXPECT_EQ(before * 10 + after, 12) << where;
    EXPECT_EQ(endOfFile(kFile), kTrue) << where;
    closeFile(kFile);
  }
}

// Items go straight into the 512-byte buffer: Strings of every length that a field has (the
// few bytes copied by words, the long ones by a library call), wherever the buffer's end
// falls in an item or its ending.
TEST_F(RecordTextFile, ItemsOfEveryLengthAreWrittenWhole) {
  std::string expected;
  const std::string bytes = written([&] {
    for (std::size_t length = 0; length <= 40; ++length) {
      for (const std::size_t longer : {0u, 600u}) {
        for (const bool last : {false, true}) {
          const std::string text(length + longer, static_cast<char>('a' + length % 26));
          beginWrite(kFile);
          writeString(String{std::string_view{text}}, last);
          const int number = -7 * static_cast<int>(length);
          if (!last) writeInteger(static_cast<Integer>(number), true);
          expected += "\"" + text + "\"" + (last ? "\r\n" : "," + std::to_string(number) + "\r\n");
        }
      }
    }
  });
  EXPECT_EQ(hex(bytes), hex(expected));
}

// Number items are laid out straight in the buffer where its room takes the formatter's
// whole words, else put as any bytes: texts of every length, in every place of the buffer's
// end, give the same bytes.
TEST_F(RecordTextFile, NumberItemsOfEveryLengthAreWrittenWholeWhereverTheBufferEnds) {
  const Single singles[] = {0.0f,     5.0f,          -5.0f,        0.5f,  12.75f,
                            -273.15f, 1.0f / 3.0f,   -2.0f / 3.0f, 1e-3f, 2.5e9f,
                            -1.5e-7f, -3.402823e38f, 1.401298e-45f};
  const Integer integers[] = {0, 7, -7, 80, -100, 32767, -32768};
  std::string expected;
  const auto text = [](const NumberText& number) {
    std::string_view view = number.view();
    if (view.front() == ' ') view.remove_prefix(1);
    return std::string{view};
  };
  openFile(name(), kFile, OpenMode::Output);
  for (std::size_t offset = 0; offset < 24; ++offset) {
    const std::string filler(offset, 'x');
    beginWrite(kFile);
    writeString(String{std::string_view{filler}}, false);
    expected += "\"" + filler + "\",";
    for (std::size_t k = 0; k < std::size(singles); ++k) {
      writeSingle(singles[k], false);
      writeInteger(integers[k % std::size(integers)], k + 1 == std::size(singles));
      expected += text(formatSingle(singles[k])) + "," +
                  text(formatInteger(integers[k % std::size(integers)])) +
                  (k + 1 == std::size(singles) ? "\r\n" : ",");
    }
  }
  closeFile(kFile);
  EXPECT_EQ(hex(dir_.read("DATA.DAT")), hex(expected));
}

// The items read back what the parsers give for the written texts, and end where the line
// structure says, wherever a block ends: in a number, between a number and its comma,
// between CR and LF.
TEST_F(RecordTextFile, NumberItemsReadBackWhereverTheBlocksEnd) {
  const Single singles[] = {3.7f, 12.0f, 0.5f, -5.0f, 1e-3f, 65536.0f, 2.5e9f, -1.5e-7f, 1.0f / 3};
  const Integer integers[] = {80, 0, -1, 32767, -32768, 7, 14, 25, 3};
  const auto fieldText = [](const NumberText& number) {
    std::string_view view = number.view();
    if (view.front() == ' ') view.remove_prefix(1);
    return std::string{view};
  };
  constexpr std::size_t kLines = 48;
  openFile(name(), kFile, OpenMode::Output);
  for (std::size_t line = 0; line < kLines; ++line) {
    beginWrite(kFile);
    writeString(String{std::string(line % 24, 'x')}, false);
    for (std::size_t k = 0; k < std::size(singles); ++k) {
      writeSingle(singles[k], false);
      writeInteger(integers[k], k + 1 == std::size(singles));
    }
  }
  closeFile(kFile);
  openFile(name(), kFile, OpenMode::Input);
  for (std::size_t line = 0; line < kLines; ++line) {
    beginInput(kFile);
    String filler;
    inputString(filler);
    for (std::size_t k = 0; k < std::size(singles); ++k) {
      const std::string written = fieldText(formatSingle(singles[k]));
      Single single = 0;
      Integer integer = 0;
      EXPECT_EQ(inputSingle(single), FieldEnd::SameLine) << "line " << line << ", " << written;
      const Single expected = parseSingle(test::bytesOf(written));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(single), std::bit_cast<std::uint32_t>(expected))
          << "line " << line << ", " << written;
      const FieldEnd end = k + 1 == std::size(singles) ? FieldEnd::LineEnd : FieldEnd::SameLine;
      EXPECT_EQ(inputInteger(integer), end) << "line " << line << ", item " << k;
      EXPECT_EQ(integer, integers[k]) << "line " << line << ", item " << k;
    }
    endInput();
  }
  EXPECT_EQ(endOfFile(kFile), kTrue);
}

// Number fields of every form that the number items take apart (a sign, an exponent part,
// the limits of each), and of forms they leave to the general way.
const std::vector<std::string>& numberFieldsOfEveryForm() {
  static const std::vector<std::string> fields = {
      "80",       "-80",      "+80",
      "-32768",   "32767",    "-32769",
      "32768",    "0",        "-0",
      "00080",    "000080",   "3.7",
      "-3.7",     "+.5",      "-.0",
      "5.",       "1E3",      "-2.5E+09",
      "+1.5e-7",  "-1.5D-07", "2.5d1",
      "1E0005",   "1E23",     "1E-23",
      "3.5E38",   "-3.5E38",  "1234567.1234567",
      "12345678", "1.5.3",    "1E5E3",
      "-.E5",     "1E",       "1E+",
      "&H10",     "5%",       "--5",
      "-",        "",
  };
  return fields;
}

// The number items against the general way (the field's text parsed alone), for every form
// the items take apart (a sign, an exponent part, the limits of each) and for fields they
// leave to it, each with its first byte anywhere from a dozen bytes before a block's end to
// just after it, so that a field is cut, or ends at the block's end, or fills the block
// with older bytes of the file behind it. A field that fails leaves the variable as it
// was, and the next field is read where the failed one ended.
TEST_F(RecordTextFile, NumberItemsGiveWhatTheGeneralWayGivesWhereverTheBlocksEnd) {
  const std::vector<std::string>& fields = numberFieldsOfEveryForm();

  constexpr std::size_t kBlock = 512;
  // A run holds every file it has read, so each file has a name of its own.
  int files = 0;
  const auto openAfterFiller = [&](const std::string& filler, const std::string& field) {
    const std::string file = "F" + std::to_string(++files) + ".DAT";
    dir_.write(file, filler + "\r\n" + field + ",7\r\n" + field + "\r\n7\r\n");
    openFile(name(file), kFile, OpenMode::Input);
    String skipped;
    beginInput(kFile);
    inputString(skipped);
    endInput();
  };
  for (const std::string& field : fields) {
    for (std::size_t start = kBlock - 12; start <= kBlock + 1; ++start) {
      // The older bytes of the file are digits, so that a look past the valid bytes would
      // find a longer number there.
      const std::string filler(start - 2, '9');
      for (const bool single : {true, false}) {
        openAfterFiller(filler, field);
        for (const FieldEnd end : {FieldEnd::SameLine, FieldEnd::LineEnd}) {
          const std::string where = hex(field) + " at " + std::to_string(start);
          beginInput(kFile);
          expectNumberItemAsTheGeneralWay(single, field, end, where);
          Integer seven = 0;
          inputInteger(seven);
          EXPECT_EQ(seven, 7) << where << ": the next field";
          endInput();
        }
        closeFile(kFile);
      }
    }
  }
}

// A last block shorter than 512 bytes keeps the older bytes of the block before it behind
// the file's end; there they would close the field (a comma right after it, or a digit and
// a comma), which ends at the end of the file instead.
TEST_F(RecordTextFile, NumberItemsEndAtTheEndOfAShortLastBlock) {
  int files = 0;
  for (const std::string& field : numberFieldsOfEveryForm()) {
    if (field.empty()) continue;
    for (const std::string_view pattern : {"9,", ",9"}) {
      std::string quoted = "\"";
      for (int k = 0; k < 255; ++k) quoted += pattern;
      quoted += "\"";
      for (const bool single : {true, false}) {
        const std::string file = "S" + std::to_string(++files) + ".DAT";
        dir_.write(file, quoted + "\r\n" + field);
        openFile(name(file), kFile, OpenMode::Input);
        String skipped;
        beginInput(kFile);
        inputString(skipped);
        endInput();
        const std::string where = hex(field) + " behind " + std::string(pattern);
        beginInput(kFile);
        expectNumberItemAsTheGeneralWay(single, field, FieldEnd::EndOfFile, where);
        endInput();
        EXPECT_EQ(endOfFile(kFile), kTrue) << where;
        closeFile(kFile);
      }
    }
  }
}

// A file's bytes in 512-byte blocks, as file access hands them to a read statement: a
// block's bytes end at a Ctrl-Z, after which nothing more is read, and the end is sticky.
// The general way reads through it, as the reference for the number items.
class FileInBlocks {
 public:
  static constexpr std::size_t kBlock = 512;
  explicit FileInBlocks(std::string_view file) : file_(file) { fill(0); }
  Bytes unread() const { return test::bytesOf(file_.substr(next_, end_ - next_)); }
  void consume(std::size_t count) { next_ += count; }
  bool refill() {
    if (!ended_ && end_ == blockEnd_)
      fill(blockEnd_);
    else
      ended_ = true;
    return !ended_;
  }

 private:
  void fill(std::size_t start) {
    blockEnd_ = std::min(file_.size(), start + kBlock);
    next_ = start;
    end_ = std::min(blockEnd_, file_.find('\x1A', start));
    if (end_ == start) ended_ = true;
  }
  std::string_view file_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::size_t blockEnd_ = 0;
  bool ended_ = false;
};

// What an item gave: its value's bits, or its failure, and how its field ended.
struct ItemGave {
  FailureCode failure = 0;
  std::uint32_t bits = 0;
  FieldEnd end = FieldEnd::SameLine;
  friend bool operator==(const ItemGave&, const ItemGave&) = default;
};

std::ostream& operator<<(std::ostream& os, const ItemGave& gave) {
  return os << "{failure " << gave.failure << ", bits " << gave.bits << ", end "
            << static_cast<int>(gave.end) << "}";
}

// A failed item gives no end of its field.
template <typename Read>
ItemGave itemGave(Read read) {
  ItemGave gave;
  try {
    gave.bits = read(gave.end);
  } catch (const RunEnd& end) {
    test::forgetFailure();
    return {.failure = end.code};
  }
  return gave;
}

// A file of a line of filler, a number field and two Integer fields: the number item and
// the two after it, read by the items and by the general way from the same blocks.
std::vector<ItemGave> itemsRead(bool single, Integer fileNumber) {
  std::vector<ItemGave> gave;
  beginInput(fileNumber);
  String filler;
  inputString(filler);
  gave.push_back(itemGave([&](FieldEnd& end) -> std::uint32_t {
    if (single) {
      Single value = -1.25f;
      end = inputSingle(value);
      return test::bitsOf(value);
    }
    Integer value = -123;
    end = inputInteger(value);
    return static_cast<std::uint16_t>(value);
  }));
  for (int k = 0; k < 2; ++k) {
    gave.push_back(itemGave([&](FieldEnd& end) -> std::uint32_t {
      Integer value = -123;
      end = inputInteger(value);
      return static_cast<std::uint16_t>(value);
    }));
  }
  endInput();
  return gave;
}

std::vector<ItemGave> generallyRead(bool single, std::string_view file) {
  FileInBlocks blocks{file};
  const auto field = [&](FieldRules rules, FieldEnd& end) {
    FieldText text;
    end = scanField(blocks, rules, text);
    const Bytes collected = text.bytes();
    return std::string(collected.begin(), collected.end());
  };
  FieldEnd fillerEnd{};
  field(FieldRules::String, fillerEnd);
  std::vector<ItemGave> gave;
  gave.push_back(itemGave([&](FieldEnd& end) -> std::uint32_t {
    const std::string text = field(FieldRules::Numeric, end);
    if (single) return test::bitsOf(parseSingle(test::bytesOf(text)));
    return static_cast<std::uint16_t>(parseInteger(test::bytesOf(text)));
  }));
  for (int k = 0; k < 2; ++k) {
    gave.push_back(itemGave([&](FieldEnd& end) -> std::uint32_t {
      const std::string text = field(FieldRules::Numeric, end);
      return static_cast<std::uint16_t>(parseInteger(test::bytesOf(text)));
    }));
  }
  return gave;
}

// A number field that a block's end cuts, at every point of it, or that starts right at the
// next block: the items give what the general way gives, from the same blocks, and leave the
// file where it does (the two fields after it tell). The rows are fields the joined look takes
// and fields it must leave to the general way with the first part collected (too long for it,
// longer than the two chunks that keep a first part, a second point, an overflow, bytes the
// numeric rules drop, keep or end the field with); what follows them is a short last block, a
// full block, a Ctrl-Z or the end of the file.
TEST_F(RecordTextFile, NumberItemsCutByABlocksEndGiveWhatTheGeneralWayGivesFromTheSameBlocks) {
  const std::vector<std::string> fields = {
      "80",
      "-5",
      "+7",
      "3.7",
      ".5",
      "12.75",
      "-.001",
      "2.5E+09",
      "-1.5e-7",
      "1E0005",
      "32767",
      "-32768",
      "65536",
      "1234567.1234567",
      "-1234567.1234567E+12",
      "0000000000000000000000080",
      "00000000000000000000000000000000000000080",
      "1.5.3",
      "1E5E3",
      "32768",
      "99999999999999999999",
      "1E39",
      "1E23",
      "5 ",
      "1 2",
      std::string{'1', '\0', '2'},
      "1\n2",
      "5\r",
      "5\rX",
      "&H10",
      "5%",
      "-",
      "",
  };
  const std::vector<std::string> tails = {
      ",7\r\n8\r\n",
      ",7\r\n8\r\n" + std::string(600, '9'),
      "\x1A,7\r\n8\r\n",
      "",
  };
  int files = 0;
  for (const std::string& field : fields) {
    for (std::size_t cut = 0; cut <= field.size(); ++cut) {
      // The older bytes of the file are digits, so that a look past the valid bytes would
      // find a longer number there.
      const std::string filler(FileInBlocks::kBlock - cut - 2, '9');
      for (const std::string& tail : tails) {
        const std::string file = filler + "\r\n" + field + tail;
        for (const bool single : {true, false}) {
          const std::string name = "C" + std::to_string(++files) + ".DAT";
          dir_.write(name, file);
          openFile(this->name(name), kFile, OpenMode::Input);
          EXPECT_EQ(itemsRead(single, kFile), generallyRead(single, file))
              << (single ? "Single " : "Integer ") << hex(field) << " cut after " << cut
              << " bytes, then " << hex(tail.substr(0, 10));
          closeFile(kFile);
        }
      }
    }
  }
}

// A noted termination request stops a cut number field at its refill, before anything of the
// next block is read: the first part is taken, as the general way takes it, and the next
// field read is the rest. A field right at the next block is not begun.
TEST_F(RecordTextFile, ATerminationRequestStopsACutNumberFieldAtItsRefill) {
  for (const std::size_t cut : {std::size_t{2}, std::size_t{0}}) {
    const std::string name = "T" + std::to_string(cut) + ".DAT";
    dir_.write(name, std::string(FileInBlocks::kBlock - cut - 2, '9') + "\r\n1234,7\r\n");
    openFile(this->name(name), kFile, OpenMode::Input);
    beginInput(kFile);
    String filler;
    inputString(filler);
    noteTerminationSignal(SIGTERM);
    Integer value = -1;
    try {
      inputInteger(value);
      ADD_FAILURE() << "the run went on, cut after " << cut;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.code, kEndedBySignal);
    }
    test::forgetFailure();
    termination::requested.store(0);
    EXPECT_EQ(value, -1);
    Integer rest = 0;
    Integer seven = 0;
    beginInput(kFile);
    inputInteger(rest);
    inputInteger(seven);
    endInput();
    EXPECT_EQ(rest, cut == 0 ? 1234 : 34) << "cut after " << cut;
    EXPECT_EQ(seven, 7) << "cut after " << cut;
    closeFile(kFile);
  }
}

// A String field that the block's end cuts (inside its text, right after its closing quote or
// its CR, or right before it) and that finds no room in the string storage is error 14 once it
// is read whole: the variable keeps its old text and the next field is read from after it. With
// the room for it, it is read.
TEST_F(RecordTextFile, ACutStringFieldWithoutRoomIsError14AfterTheField) {
  int files = 0;
  for (const std::size_t length : {10u, 20u, 40u}) {
    const std::string text(length, 't');
    for (const std::size_t cut : std::initializer_list<std::size_t>{
             0, 1, 2, 8, 21, length, length + 1, length + 2, length + 3}) {
      for (const bool fits : {false, true}) {
        const std::string where = "text of " + std::to_string(length) + ", cut after " +
                                  std::to_string(cut) + (fits ? ", room" : ", no room");
        const std::string name = "R" + std::to_string(++files) + ".DAT";
        dir_.write(name, std::string(FileInBlocks::kBlock - cut - 2, 'f') + "\r\n\"" + text +
                             "\"\r\n\"next\"\r\n");
        openFile(this->name(name), kFile, OpenMode::Input);
        String filler;
        String value{std::string_view{"old"}};
        beginInput(kFile);
        inputString(filler);
        endInput();
        filler = String{};
        {
          const test::StringStorageRoom room(fits ? length : length - 1);
          beginInput(kFile);
          EXPECT_EQ(codeOf([&] { inputString(value); }), fits ? 0 : 14) << where;
          EXPECT_EQ(value.view(), fits ? text : "old") << where;
        }
        String next;
        beginInput(kFile);
        inputString(next);
        endInput();
        EXPECT_EQ(next.view(), "next") << where;
        closeFile(kFile);
      }
    }
  }
}

TEST_F(RecordTextFile, ReadStatementsTakeTheNextFieldsWhereverTheLinesEnd) {
  openForReading("1,2.5,\"a, b\",c\r\n  7 , x \r\n");
  Integer first = 0, second = 0;
  Single half = 0;
  String quoted, unquoted, last;
  beginInput(kFile);
  inputInteger(first);
  inputSingle(half);
  endInput();
  beginInput(kFile);
  inputString(quoted);
  inputString(unquoted);
  inputInteger(second);
  inputString(last);
  endInput();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(half, 2.5f);
  EXPECT_EQ(quoted.view(), "a, b");
  EXPECT_EQ(unquoted.view(), "c");
  EXPECT_EQ(second, 7);
  EXPECT_EQ(last.view(), "x");
  EXPECT_EQ(endOfFile(kFile), kTrue);
}

struct EndCase {
  const char* name;
  std::string file;
  int fieldsBefore;  // String fields read before the test
  Integer expected;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// A line of three fields that fills a 512-byte block to its last byte, so that the test
// after it finds nothing unread and must look at the next block.
const std::string kBlockOfOneLine =
    std::string(170, 'a') + "," + std::string(170, 'b') + "," + std::string(168, 'c') + "\r\n";

class EndOfFileTest : public RecordTextFile, public testing::WithParamInterface<EndCase> {};

TEST_P(EndOfFileTest, IsTrueExactlyWhenTheNextByteMeetsTheEnd) {
  openForReading(GetParam().file);
  for (int i = 0; i < GetParam().fieldsBefore; ++i) {
    String field;
    beginInput(kFile);
    inputString(field);
    endInput();
  }
  EXPECT_EQ(endOfFile(kFile), GetParam().expected);
  EXPECT_EQ(endOfFile(kFile), GetParam().expected) << "asking again changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Files, EndOfFileTest,
    testing::Values(EndCase{"empty file", "", 0, kTrue}, EndCase{"only a Ctrl-Z", "\x1A", 0, kTrue},
                    EndCase{"a field left", "a\r\n", 0, kFalse},
                    EndCase{"after the last line", "a,b\r\n", 2, kTrue},
                    EndCase{"after a last line without CR LF", "a,b", 2, kTrue},
                    EndCase{"Ctrl-Z after the last line", "a\r\n\x1A" "junk", 1, kTrue},
                    EndCase{"a trailing empty line", "a\r\n\r\n", 1, kFalse},
                    EndCase{"blanks after the last line", "a\r\n  ", 1, kFalse},
                    EndCase{"a lone LF after the last line", "a\r\n\n", 1, kFalse}));

// Nothing is left unread in the block: the answer is the next block's.
INSTANTIATE_TEST_SUITE_P(
    BlockEnds, EndOfFileTest,
    testing::Values(EndCase{"the last line ending with the block", kBlockOfOneLine, 3, kTrue},
                    EndCase{"a line after a block's last", kBlockOfOneLine + "x\r\n", 3, kFalse},
                    EndCase{"Ctrl-Z first in the next block", kBlockOfOneLine + "\x1Ax", 3,
                            kTrue}));

TEST_F(RecordTextFile, BlanksAfterTheLastLineAreNoField) {
  openForReading("a\r\n  ");
  String field;
  beginInput(kFile);
  inputString(field);
  EXPECT_EQ(codeOf([&] { inputString(field); }), error::InputPastEndOfFile);
  EXPECT_EQ(field.view(), "a");
}

TEST_F(RecordTextFile, AFailedNumberLeavesTheVariableAsItWas) {
  openForReading("40000,5.0%\r\n");
  Integer value = 123;
  beginInput(kFile);
  EXPECT_EQ(codeOf([&] { inputInteger(value); }), error::Overflow);
  EXPECT_EQ(value, 123);
  EXPECT_EQ(codeOf([&] { inputInteger(value); }), error::TypeMismatch);
  EXPECT_EQ(value, 123);
}

TEST_F(RecordTextFile, StatementsRefuseFilesThatAreNotOpenOrOpenTheOtherWay) {
  EXPECT_EQ(codeOf([] { beginInput(kFile); }), error::BadFileNameOrNumber);
  EXPECT_EQ(codeOf([] { endOfFile(kFile); }), error::BadFileNameOrNumber);
  EXPECT_EQ(codeOf([] { beginWrite(kFile); }), error::BadFileNameOrNumber);
  EXPECT_EQ(codeOf([] { beginWrite(0); }), error::BadFileNameOrNumber);
  EXPECT_EQ(codeOf([] { beginWrite(256); }), error::BadFileNameOrNumber);

  openFile(name("OUT.DAT"), kFile, OpenMode::Output);
  EXPECT_EQ(codeOf([] { beginInput(kFile); }), error::InputPastEndOfFile);
  EXPECT_EQ(codeOf([] { endOfFile(kFile); }), error::BadFileMode);
  closeFile(kFile);

  openForReading("a\r\n");
  EXPECT_EQ(codeOf([] { beginWrite(kFile); }), error::BadFileMode);
}

// Numbers that a narrower look at the number would take for the open file 1 (257 and -255
// share its low byte), or for the table's unused first entry.
TEST_F(RecordTextFile, ReadStatementsFindNoFileUnderANumberOutsideTheRange) {
  openForReading("a\r\n");
  for (const Integer number :
       std::initializer_list<Integer>{0, 256, 257, -1, -255, -32768, 32767}) {
    EXPECT_EQ(codeOf([&] { beginInput(number); }), error::BadFileNameOrNumber) << number;
    EXPECT_EQ(codeOf([&] { endOfFile(number); }), error::BadFileNameOrNumber) << number;
  }
}

// A statement finds the file open under its number now, not the one it found before.
struct StopCase {
  const char* name;
  int fieldsBefore;  // String fields read before the request, in a statement left open
  std::function<void()> call;
  std::string fieldAfter;  // the next field, once the request is withdrawn
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class TerminationStop : public RecordTextFile, public testing::WithParamInterface<StopCase> {
 protected:
  void TearDown() override {
    termination::requested.store(0);
    RecordTextFile::TearDown();
  }
};

// A termination request ends the run at the next read statement, end-of-file test or block a
// field needs, before anything is read: the file stays where the last call left it.
TEST_P(TerminationStop, EndsTheRunBeforeAnythingIsRead) {
  const StopCase& stop = GetParam();
  openForReading(kBlockOfOneLine + "x\r\n");
  String field;
  if (stop.fieldsBefore > 0) {
    beginInput(kFile);
    for (int i = 0; i < stop.fieldsBefore; ++i) inputString(field);
  }
  noteTerminationSignal(SIGTERM);
  try {
    stop.call();
    ADD_FAILURE() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, kEndedBySignal);
    EXPECT_EQ(end.signal, SIGTERM);
  }
  test::forgetFailure();
  termination::requested.store(0);
  beginInput(kFile);
  inputString(field);
  endInput();
  EXPECT_EQ(field.view(), stop.fieldAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, TerminationStop,
    testing::Values(StopCase{"beginInput", 0, [] { beginInput(kFile); }, std::string(170, 'a')},
                    StopCase{"endOfFile", 0, [] { endOfFile(kFile); }, std::string(170, 'a')},
                    StopCase{"endInput", 1, [] { endInput(); }, std::string(170, 'b')},
                    StopCase{"a field's next block", 3,
                             [] {
                               String next;
                               inputString(next);
                             },
                             "x"}));

TEST_F(RecordTextFile, AFileClosedOrReopenedBetweenStatementsIsFoundAnew) {
  String field;
  openForReading("a\r\nb\r\n");
  beginInput(kFile);
  inputString(field);
  endInput();
  EXPECT_EQ(endOfFile(kFile), kFalse);
  closeFile(kFile);
  EXPECT_EQ(codeOf([] { endOfFile(kFile); }), error::BadFileNameOrNumber);
  EXPECT_EQ(codeOf([] { beginInput(kFile); }), error::BadFileNameOrNumber);

  openFile(name("OUT.DAT"), kFile, OpenMode::Output);
  EXPECT_EQ(codeOf([] { endOfFile(kFile); }), error::BadFileMode);
  EXPECT_EQ(codeOf([] { beginInput(kFile); }), error::InputPastEndOfFile);
  closeFile(kFile);

  dir_.write("OTHER.DAT", "c\r\n");
  openFile(name("OTHER.DAT"), kFile, OpenMode::Input);
  EXPECT_EQ(endOfFile(kFile), kFalse);
  beginInput(kFile);
  inputString(field);
  endInput();
  EXPECT_EQ(field.view(), "c");
  EXPECT_EQ(endOfFile(kFile), kTrue);
}

TEST_F(RecordTextFile, ProbingAFieldNeverFailsAndGivesItsCollectedText) {
  openForReading("11,x ,40000 \t-5\t\r\n  ");
  beginInput(kFile);
  using Probed = std::optional<ProbedField>;
  EXPECT_EQ(tryInputNumericField(), (Probed{{"11", true}}));
  EXPECT_EQ(tryInputNumericField(), (Probed{{"x", true}}));
  // No overflow here; the tab after the blank starts the next field.
  EXPECT_EQ(tryInputNumericField(), (Probed{{"40000", false, FieldEnd::Unseparated}}));
  EXPECT_EQ(tryInputNumericField(), (Probed{{"\t-5\t", false, FieldEnd::LineEnd}}));
  EXPECT_EQ(tryInputNumericField(), std::nullopt);  // only blanks left
  endInput();
}

// Blanks are never part of a numeric field's text, so no run of them, however long, and
// wherever the block ends fall in it, makes a probed field too long.
TEST_F(RecordTextFile, ProbingPassesOverAnyRunOfBlanksAfterAField) {
  const std::string blanks(1000, ' ');
  openForReading("12" + blanks + ",0" + blanks + "\r\n7" + blanks);
  beginInput(kFile);
  using Probed = std::optional<ProbedField>;
  EXPECT_EQ(tryInputNumericField(), (Probed{{"12", true}}));
  EXPECT_EQ(tryInputNumericField(), (Probed{{"0", false, FieldEnd::LineEnd}}));
  EXPECT_EQ(tryInputNumericField(), (Probed{{"7", false, FieldEnd::EndOfFile}}));
  endInput();
}

// The probe gives the first 255 bytes of a longer field, blanks aside, and stops there.
TEST_F(RecordTextFile, ProbingStopsInsideAFieldLongerThan255Bytes) {
  openForReading("7" + std::string(100000, '\t'));
  beginInput(kFile);
  EXPECT_EQ(tryInputNumericField(),
            (ProbedField{"7" + std::string(254, '\t'), false, FieldEnd::EndOfFile, true}));
  EXPECT_TRUE(onlyBlankTextLeft()) << "the rest of the field is still there";
  endInput();
}

// Blanks, tabs, line ends and the NUL bytes that reading drops are blank text, in runs of any
// length; a Ctrl-Z ends the file; anything else is not.
TEST_F(RecordTextFile, BlankTextToTheEnd) {
  struct Row {
    const char* file;  // each its own file: a run reads a file once
    std::string rest;
    bool blank;
  };
  const std::string ctrlZThenText =
      "\r\n\x1A"
      "abc";
  for (const Row& row :
       {Row{"A", "", true}, Row{"B", " \t\r\n\n\r", true}, Row{"C", ctrlZThenText, true},
        Row{"D", "\r\nx", false}, Row{"E", std::string(" \0 ", 3), true}, Row{"F", "\x0C", false},
        Row{"G", ",", false}, Row{"H", std::string(3000, '\0') + "\t\n", true},
        Row{"I", std::string(3000, '\0') + "x", false}}) {
    dir_.write(row.file, row.rest);
    openFile(name(row.file), kFile, OpenMode::Input);
    beginInput(kFile);
    EXPECT_EQ(onlyBlankTextLeft(), row.blank) << hex(row.rest);
    endInput();
    closeFile(kFile);
  }
}

}  // namespace
}  // namespace qzx
