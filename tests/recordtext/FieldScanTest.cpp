// The field scanner over plain memory: each row is the bytes of a file, the rules of the
// items read one after the other (S string, N numeric), and what each item gives: the value
// of a String field, the raw collected text of a numeric one, and "<62>" where reading a
// field runs past the end of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "NumberTextTestSupport.h"
#include "failure/RaiseError.h"
#include "recordtext/FieldScan.h"
#include "recordtext/StringForm.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

// The bytes handed out in blocks of a fixed size, cut at a Ctrl-Z, which ends them for good,
// as a file open for reading hands out its blocks. Small blocks cut fields, line ends and
// runs of blanks at every place. Like a file's buffer, each block is read into the same
// place, over the one before it, so that text left pointing into an old block shows, and
// has padding behind it as a file's buffer has (or none, for the searches of a source
// without). The rest of a short block is double quotes, so that a search that took them
// would find a field's end; the padding is ordinary bytes, so that a search that ran on
// past it would be seen by the sanitizers.
template <std::size_t Padding>
class PaddedBlocks {
 public:
  static constexpr std::size_t kLoadPadding = Padding;

  explicit PaddedBlocks(std::string_view bytes, std::size_t blockSize = 512)
      : bytes_(bytes), blockSize_(blockSize), buffer_(blockSize + kLoadPadding, 'p') {}
  Bytes unread() const {
    return {reinterpret_cast<const Byte*>(buffer_.data()) + (at_ - blockStart_), viewEnd_ - at_};
  }
  void consume(std::size_t count) {
    EXPECT_LE(count, viewEnd_ - at_) << "consumed more than was handed out";
    at_ += count;
  }
  bool refill() {
    EXPECT_EQ(at_, viewEnd_) << "refill asked for before the block was used up";
    if (ended_ || at_ < blockEnd_ || at_ == bytes_.size()) {
      ended_ = true;
      return false;
    }
    blockStart_ = at_;
    blockEnd_ = std::min(bytes_.size(), at_ + blockSize_);
    std::fill(buffer_.begin(), buffer_.end(), '"');
    std::fill(buffer_.end() - kLoadPadding, buffer_.end(), 'p');
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(blockEnd_), buffer_.begin());
    viewEnd_ = std::min(bytes_.find('\x1A', at_), blockEnd_);
    ended_ = viewEnd_ == at_;
    return !ended_;
  }
  std::size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t blockSize_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::size_t viewEnd_ = 0;
  std::size_t blockStart_ = 0;
  std::size_t blockEnd_ = 0;
  bool ended_ = false;
};

using MemoryBlocks = PaddedBlocks<32>;
using UnpaddedBlocks = PaddedBlocks<0>;

std::string asText(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// A String item as the read statement takes it: the usual quoted field straight from the
// block, where it is one (at its shortest first, where the block has its room behind it),
// else the scanner. The first gives the text the scanner would have collected for it: the
// opening quote and the value.
struct StringItem {
  std::string collected;
  std::string value;
  FieldEnd end;
};

// The usual field as the read statement looks for it: at its shortest, within its first
// chunk, then past it, where the block has its room behind it; else in one search.
template <class Blocks>
bool takenAsTheStatement(Blocks& source, field_scan::QuotedField& usual) {
  if constexpr (field_scan::loadPaddingOf<Blocks>() > 0) {
    switch (field_scan::takenShortQuotedWithinBlock(source, usual)) {
      case field_scan::FirstChunk::Taken: return true;
      case field_scan::FirstChunk::NoMarkInIt:
        return field_scan::takenQuotedPastItsFirstChunk(source, usual);
      case field_scan::FirstChunk::NotTheUsual: return false;
    }
  }
  return field_scan::takenQuotedWithinBlock(source, usual);
}

template <class Blocks>
StringItem readStringItem(Blocks& source) {
  if (field_scan::QuotedField usual; takenAsTheStatement(source, usual)) {
    return {"\"" + asText(usual.value), asText(usual.value), usual.end};
  }
  // Else the field cut inside its text, joined from its two blocks, as the statement takes it
  // where the block has its room behind it; else collected.
  FieldText text;
  FieldEnd end{};
  if constexpr (field_scan::loadPaddingOf<Blocks>() > 0) {
    field_scan::JoinedText joined;
    field_scan::QuotedField cut;
    field_scan::CutFieldRest rest;
    switch (field_scan::joinedCutQuotedField(source, joined, cut, rest)) {
      case field_scan::CutJoin::Joined:
        return {"\"" + asText(cut.value), asText(cut.value), cut.end};
      case field_scan::CutJoin::Rest:
        end = field_scan::scanQuotedFieldRest(source, text, Bytes{joined.data(), rest.firstLength},
                                              rest.nextBlock);
        break;
      case field_scan::CutJoin::NotACut:
        end = field_scan::scanStringFieldNotCutInItsText(source, text);
        break;
    }
  } else {
    end = field_scan::scanOtherStringField(source, text);
  }
  const std::string value = asText(stringFieldValue(text));
  return {asText(text.bytes()), value, end};
}

std::vector<std::string> readItems(std::string_view file, std::string_view items,
                                   std::size_t blockSize = 512) {
  MemoryBlocks source(file, blockSize);
  std::vector<std::string> out;
  for (const char item : items) {
    try {
      if (item == 'S') {
        out.push_back(readStringItem(source).value);
      } else {
        FieldText text;
        scanField(source, FieldRules::Numeric, text);
        out.push_back(asText(text.bytes()));
      }
    } catch (const RunEnd& end) {
      test::forgetFailure();
      out.push_back("<" + std::to_string(end.code) + ">");
      break;
    }
  }
  return out;
}

struct ScanCase {
  const char* name;
  std::string file;
  const char* items;
  std::vector<std::string> expected;
};

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += "[" + test::hex(v) + "] ";
  return out;
}

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class FieldScan : public testing::TestWithParam<ScanCase> {};

TEST_P(FieldScan, GivesTheFieldsInOrderWhereverTheBlocksAreCut) {
  const ScanCase& c = GetParam();
  for (const std::size_t blockSize : {512u, 1u, 2u, 3u, 5u}) {
    const auto actual = readItems(c.file, c.items, blockSize);
    EXPECT_EQ(joined(actual), joined(c.expected)) << c.name << ", blocks of " << blockSize;
  }
}

using V = std::vector<std::string>;
using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Rules, FieldScan,
    testing::Values(
        ScanCase{"quoted and unquoted strings", "\"ab\",cd\r\n", "SS", V{"ab", "cd"}},
        ScanCase{"numbers and strings on one line", "7,.5,\"abc\",\"\"\r\n", "NNSS",
                 V{"7", ".5", "abc", ""}},
        ScanCase{"empty file", "", "S", V{"<62>"}},
        ScanCase{"only a Ctrl-Z", "\x1A", "N", V{"<62>"}},
        ScanCase{"blanks only before the end", "   ", "S", V{"<62>"}},
        ScanCase{"last line without CR LF", "a,b", "SSS", V{"a", "b", "<62>"}},
        ScanCase{"a statement does not skip the rest of the line", "a,b,c\r\nd\r\n", "SSSS",
                 V{"a", "b", "c", "d"}},
        ScanCase{"a line with fewer fields goes on on the next", "a\r\nb,c\r\n", "SSS",
                 V{"a", "b", "c"}},
        ScanCase{"empty line is one empty field", "a\r\n\r\nb\r\n", "SSS", V{"a", "", "b"}},
        ScanCase{"trailing empty line then the end", "a\r\n\r\n", "SSS", V{"a", "", "<62>"}},
        ScanCase{"quoted field keeps commas CR and LF", "\"a,b\r\nc\",d\r\n", "SS",
                 V{"a,b\r\nc", "d"}},
        ScanCase{"closing quote then more bytes is two fields", "\"ab\"cd,e\r\n", "SSS",
                 V{"ab", "cd", "e"}},
        ScanCase{"blanks between the closing quote and the comma", "\"ab\"   ,cd\r\n", "SS",
                 V{"ab", "cd"}},
        ScanCase{"unquoted loses blanks around, keeps inside", "  a b  ,c\r\n", "SS",
                 V{"a b", "c"}},
        ScanCase{"leading tab dropped, trailing tab kept", "\tab\t,c\r\n", "SS",
                 V{"ab\t", "c"}},
        ScanCase{"tab then a quote is collected unquoted", "\t\"a,b\",c\r\n", "SSS",
                 V{"a", "b\"", "c"}},
        ScanCase{"numeric field ends at a blank", "1 2,3\r\n", "NNN", V{"1", "2", "3"}},
        ScanCase{"numeric quotes are ordinary, a blank inside still ends", "\"5 6\",7\r\n", "NNN",
                 V{"\"5", "6\"", "7"}},
        ScanCase{"a pair of quotes is the empty String", "\"\"\r\n", "S", V{""}},
        ScanCase{"CR alone ends a line", "a\rb\r", "SS", V{"a", "b"}},
        ScanCase{"CR CR LF gives one extra empty field", "a\r\r\nb\r\n", "SSS", V{"a", "", "b"}},
        ScanCase{"LF-only lines with quoted strings read correctly", "\"a\",\"b\"\n\"c\",\"d\"\n",
                 "SSSSSS", V{"a", "b", "c", "d", "", "<62>"}},
        ScanCase{"unquoted string runs on across an LF", "ab\ncd,e\r\n", "SS", V{"abcd", "e"}},
        ScanCase{"numeric field keeps the LF and joins the next line", "12\n34,5\r\n", "NN",
                 V{"12\n34", "5"}},
        ScanCase{"LF CR is a continuation, not a line end", "ab\n\rcd,e\r\n", "SS",
                 V{"abcd", "e"}},
        ScanCase{"NUL bytes are dropped", "a\0b,\"c\0d\"\r\n"s, "SS", V{"ab", "cd"}},
        ScanCase{"Ctrl-Z ends the file inside a field", "ab\x1A" "cd", "SS", V{"ab", "<62>"}},
        ScanCase{"an inner quote ends a written String early", "\"say \"hi\" now\",x\r\n", "SSS",
                 V{"say ", "hi\" now\"", "x"}},
        ScanCase{"unterminated quoted field ends at the end", "\"abc", "SS", V{"abc", "<62>"}}));

TEST(FieldScanLength, AFieldLongerThanTheAreaIsReadWhole) {
  for (const std::size_t length : {254u, 255u, 256u, 510u, 511u, 5000u}) {
    const std::string field(length, 'x');
    const auto items = readItems(field + ",y\r\n", "SS");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].size(), length);
    EXPECT_EQ(items[1], "y");
  }
}

TEST(FieldScanLength, AFieldBeyondTheStringStorageStopsWithError14) {
  std::optional<test::StringStorageRoom> room{std::in_place, 4000};
  const std::string megabyte(1 << 20, 'x');
  MemoryBlocks source(megabyte);
  FieldText text;
  FailureCode code = 0;
  try {
    scanField(source, FieldRules::String, text);
  } catch (const RunEnd& end) {
    code = end.code;
  }
  test::forgetFailure();
  room.reset();
  EXPECT_EQ(code, error::OutOfStringSpace);
  EXPECT_LT(source.position(), 5000u) << "the field is not read to its end";
}

// How each field ended: ',' at a comma, '/' a line end, '$' the end of the file, ';' with no
// comma before the next field.
std::string endingsOf(std::string_view file, FieldRules rules) {
  MemoryBlocks source(file, 1);
  std::string endings;
  for (;;) {
    FieldText text;
    try {
      switch (scanField(source, rules, text)) {
        case FieldEnd::SameLine: endings += ','; break;
        case FieldEnd::LineEnd: endings += '/'; break;
        case FieldEnd::EndOfFile: endings += '$'; break;
        case FieldEnd::Unseparated: endings += ';'; break;
      }
    } catch (const RunEnd&) {
      test::forgetFailure();
      return endings;
    }
  }
}

TEST(FieldEnding, TellsWhereTheLinesEnd) {
  EXPECT_EQ(endingsOf("\"a\",\"b\"\r\n\"c\"\r\n", FieldRules::String), ",//");
  EXPECT_EQ(endingsOf("a,b\rc", FieldRules::String), ",/$");
  EXPECT_EQ(endingsOf("\"a\"b,c\r\n", FieldRules::String), ";,/");
  EXPECT_EQ(endingsOf("\"a\"  \r\n\"b\"", FieldRules::String), "/$");
  EXPECT_EQ(endingsOf("\"a\" , \"b\"", FieldRules::String), ",$");
  EXPECT_EQ(endingsOf("1 2,3\r\n4", FieldRules::Numeric), ";,/$");
  // An LF line end after a quoted field is the first byte of the next field, which it starts
  // unquoted: the LF after it is dropped, and the field runs on to the end of the file.
  EXPECT_EQ(endingsOf("\"a\"\n\"b\"\n", FieldRules::String), ";$");
  EXPECT_EQ(endingsOf("a\nb\r\n", FieldRules::String), "/");  // LF alone ends no line
}

// The rules as they read, one byte at a time with one byte of push-back: slow and plainly
// right, the reference that the block scanner must match on any bytes.
class ByteAtATimeReference {
 public:
  ByteAtATimeReference(std::string_view bytes, FieldRules rules) : bytes_(bytes), rules_(rules) {}

  // The collected text and how the field ended, or nothing where error 62 is raised.
  std::optional<std::pair<std::string, FieldEnd>> scan() {
    std::optional<Byte> byte = take();
    while (byte == ' ') byte = take();
    if (!byte) return std::nullopt;
    if (rules_ == FieldRules::String && *byte == '"') {
      text_ = "\"";
      for (byte = take(); byte && *byte != '"'; byte = take()) {
        if (*byte != 0) text_ += static_cast<char>(*byte);
      }
      return std::pair{text_, afterField()};
    }
    while (byte) {
      if (*byte == '\r') return std::pair{text_, lineEnd()};
      if (*byte == '\n') {
        while (byte == '\n') {
          if (rules_ == FieldRules::Numeric) text_ += '\n';
          byte = take();
        }
        if (byte == '\r') byte = take();
        continue;
      }
      if (*byte == ',') return std::pair{text_, FieldEnd::SameLine};
      if (*byte == ' ' && rules_ == FieldRules::Numeric) return std::pair{text_, afterField()};
      if (*byte != 0) text_ += static_cast<char>(*byte);
      byte = take();
    }
    return std::pair{text_, FieldEnd::EndOfFile};
  }

  void startField(FieldRules rules) {
    rules_ = rules;
    text_.clear();
  }
  std::size_t position() const { return at_; }

 private:
  std::optional<Byte> take() {
    if (ended_ || at_ == bytes_.size() || bytes_[at_] == '\x1A') {
      ended_ = true;
      return std::nullopt;
    }
    return static_cast<Byte>(bytes_[at_++]);
  }
  FieldEnd afterField() {
    std::optional<Byte> byte = take();
    while (byte == ' ') byte = take();
    if (!byte) return FieldEnd::EndOfFile;
    if (*byte == ',') return FieldEnd::SameLine;
    if (*byte == '\r') return lineEnd();
    --at_;
    return FieldEnd::Unseparated;
  }
  FieldEnd lineEnd() {
    const std::optional<Byte> byte = take();
    if (byte && *byte != '\n') --at_;
    return FieldEnd::LineEnd;
  }

  std::string_view bytes_;
  FieldRules rules_;
  std::string text_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// Every field of the bytes as the scanner and the reference see them: the collected text,
// how it ended, and the position after it; "<62>" at the end. String items are read by the
// scanner alone, or as the read statement reads them (the usual quoted field first).
enum class StringItems { ByTheScanner, AsTheStatement, AsTheStatementWithoutPadding };

template <class Blocks>
std::string traceThrough(std::string_view bytes, std::string_view items, std::size_t blockSize,
                         StringItems strings) {
  Blocks source(bytes, blockSize);
  std::string trace;
  for (const char item : items) {
    try {
      StringItem field;
      if (item == 'S' && strings != StringItems::ByTheScanner) {
        field = readStringItem(source);
      } else {
        FieldText text;
        field.end = scanField(source, item == 'S' ? FieldRules::String : FieldRules::Numeric, text);
        field.collected = asText(text.bytes());
        if (item == 'S') field.value = asText(stringFieldValue(text));
      }
      trace += "[" + test::hex(field.collected) + "] " + std::to_string(int(field.end)) + " @" +
               std::to_string(source.position());
      if (item == 'S') trace += " value [" + test::hex(field.value) + "]";
      trace += "\n";
    } catch (const RunEnd& end) {
      test::forgetFailure();
      return trace + "<" + std::to_string(end.code) + ">";
    }
  }
  return trace;
}

std::string traceOf(std::string_view bytes, std::string_view items, std::size_t blockSize,
                    StringItems strings) {
  return strings == StringItems::AsTheStatementWithoutPadding
             ? traceThrough<UnpaddedBlocks>(bytes, items, blockSize, strings)
             : traceThrough<MemoryBlocks>(bytes, items, blockSize, strings);
}

constexpr StringItems kEveryWay[] = {StringItems::ByTheScanner, StringItems::AsTheStatement,
                                     StringItems::AsTheStatementWithoutPadding};

std::string referenceTraceOf(std::string_view bytes, std::string_view items) {
  ByteAtATimeReference reference(bytes, FieldRules::String);
  std::string trace;
  for (const char item : items) {
    reference.startField(item == 'S' ? FieldRules::String : FieldRules::Numeric);
    const auto field = reference.scan();
    if (!field) return trace + "<62>";
    trace += "[" + test::hex(field->first) + "] " + std::to_string(int(field->second)) + " @" +
             std::to_string(reference.position());
    if (item == 'S') {
      const Bytes collected{reinterpret_cast<const Byte*>(field->first.data()),
                            field->first.size()};
      trace += " value [" + test::hex(asText(stringFieldValue(collected))) + "]";
    }
    trace += "\n";
  }
  return trace;
}

TEST(FieldScanReference, MatchesTheByteAtATimeRulesOnRandomBytesInRandomBlocks) {
  std::mt19937 random{1717};
  // Mostly the bytes the rules treat apart, so that every rule meets every other.
  constexpr std::string_view kAlphabet{"ab1 ,\"\r\n\t\0\x1A ,\"\r\n", 16};
  std::uniform_int_distribution<std::size_t> pick{0, kAlphabet.size() - 1};
  std::uniform_int_distribution<std::size_t> length{0, 40};
  std::uniform_int_distribution<std::size_t> block{1, 9};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (std::size_t n = length(random); n > 0; --n) bytes += kAlphabet[pick(random)];
    if (round % 50 == 0) bytes.insert(bytes.size() / 2, std::string(300, 'x'));  // a spill
    // A long run of NUL bytes in 512-byte blocks, passed over many at a time, ending anywhere.
    if (round % 20 == 8) bytes.insert(bytes.size() / 2, std::string(length(random) * 20, '\0'));
    std::string items;
    for (int k = 0; k < 12; ++k) items += (random() & 1) ? 'S' : 'N';
    const std::size_t blockSize = round % 4 == 0 ? 512 : block(random);
    for (const StringItems strings : kEveryWay) {
      ASSERT_EQ(traceOf(bytes, items, blockSize, strings), referenceTraceOf(bytes, items))
          << "bytes " << test::hex(bytes) << ", items " << items << ", blocks of " << blockSize
          << ", way " << int(strings);
    }
  }
}

// Every value the string rules give has a form that reads it back exactly: random fields read
// as Strings, each value written in its form, before a comma or a CR LF, and read back.
TEST(StringForms, EveryValueReadHasAFormThatReadsItBack) {
  std::mt19937 random{1719};
  constexpr std::string_view kAlphabet{"ab ,\"\r\n\t\0\x1A \"\"", 13};
  std::uniform_int_distribution<std::size_t> pick{0, kAlphabet.size() - 1};
  std::uniform_int_distribution<std::size_t> length{0, 30};
  std::size_t unquoted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (std::size_t n = length(random); n > 0; --n) bytes += kAlphabet[pick(random)];
    MemoryBlocks source(bytes, 7);
    for (FieldEnd end{}; end != FieldEnd::EndOfFile;) {
      FieldText text;
      try {
        end = scanField(source, FieldRules::String, text);
      } catch (const RunEnd&) {
        test::forgetFailure();
        break;
      }
      const std::string value = asText(stringFieldValue(text));
      const StringForm form = stringForm(test::bytesOf(value));
      ASSERT_NE(form, StringForm::None)
          << "bytes " << test::hex(bytes) << " value " << test::hex(value);
      if (form == StringForm::Unquoted) ++unquoted;
      const std::string written = form == StringForm::Quoted ? "\"" + value + "\"" : value;
      for (const char* ending : {",z", "\r\nz"}) {
        const std::string file = written + ending;
        MemoryBlocks back(file, 5);
        FieldText again;
        EXPECT_NE(scanField(back, FieldRules::String, again), FieldEnd::Unseparated);
        ASSERT_EQ(test::hex(asText(stringFieldValue(again))), test::hex(value))
            << "written " << test::hex(file);
        FieldText next;
        scanField(back, FieldRules::String, next);
        EXPECT_EQ(asText(next.bytes()), "z") << "written " << test::hex(file);
      }
    }
  }
  EXPECT_GT(unquoted, 1000u) << "values with a double quote are common among these";
}

// Program entries as the program writes them, the usual quoted fields of every length from
// empty to beyond the area, cut by blocks of every size, so that a field's closing quote,
// its comma, CR or LF, and the 16 bytes the search looks at fall at every place of a block.
TEST(FieldScanReference, MatchesTheRulesOnUsualQuotedFieldsInBlocksOfEverySize) {
  std::mt19937 random{1718};
  std::uniform_int_distribution<std::size_t> length{0, 40};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    std::string items;
    for (int line = 0; line < 3; ++line) {
      for (int k = 0; k < 5; ++k) {
        const std::size_t n = round % 97 == 0 ? 250 + length(random) % 10 : length(random);
        bytes += "\"" + std::string(n, static_cast<char>('a' + k)) + "\"";
        bytes += k < 4 ? "," : "\r\n";
        items += 'S';
      }
    }
    const std::size_t blockSize = 1 + static_cast<std::size_t>(round) % 70;
    for (const StringItems strings : kEveryWay) {
      ASSERT_EQ(traceOf(bytes, items, blockSize, strings), referenceTraceOf(bytes, items))
          << "bytes " << test::hex(bytes) << ", blocks of " << blockSize << ", way "
          << int(strings);
    }
  }
}

// A quoted field cut by a block's end and joined from its two blocks, with texts at the
// area's bound (254 bytes and the opening quote fill it, 255 spill into a String) and at the
// chunks' bounds, and one far beyond the area in two long parts, cut at every place (right
// before the field, right after its closing quote and after the CR that follows it too), then
// followed by each ending the join takes or leaves to the scanner.
TEST(FieldScanReference, MatchesTheRulesOnQuotedFieldsCutAcrossTwoBlocksAtTheAreaBound) {
  constexpr std::size_t kBlock = 300;
  for (const std::size_t length : {0u, 1u, 16u, 31u, 32u, 33u, 253u, 254u, 255u, 256u, 450u}) {
    for (const std::string& ending :
         {","s, "\r\n"s, "\r"s, " ,"s, "x,"s, "\0\","s, ""s, "\x1A"s, "\r\x1A"s, "\r\r\n"s}) {
      for (std::size_t cut = 0; cut <= length + 3 && cut < kBlock; ++cut) {
        // An unquoted field first, so that the quoted one starts `cut` bytes before the end
        // of the first block.
        const std::string lead = std::string(kBlock - cut - 1, 'u') + ",";
        const std::string bytes =
            lead + "\"" + std::string(length, 'q') + "\"" + ending + "\"next\"\r\n";
        for (const StringItems strings : kEveryWay) {
          ASSERT_EQ(traceOf(bytes, "SSS", kBlock, strings), referenceTraceOf(bytes, "SSS"))
              << "text of " << length << ", cut after " << cut << ", ending " << test::hex(ending)
              << ", way " << int(strings);
        }
      }
    }
  }
}

// Where the usual field is not whole in the block, or not in its usual form, nothing is
// taken: the scanner starts from the same byte.
TEST(UsualQuotedField, IsTakenOnlyWholeInTheBlockAndOtherwiseLeftUnread) {
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t blockSize;
    std::size_t consumed;  // 0: not taken
    std::string value;
    FieldEnd end;
  };
  const std::string longest = "\"" + std::string(254, 'x') + "\"";
  const std::string beyond = "\"" + std::string(255, 'x') + "\"";
  const std::vector<Row> rows{
      {"comma after", "\"ab\",x", 512, 5, "ab", FieldEnd::SameLine},
      {"CR LF after", "\"ab\"\r\nx", 512, 6, "ab", FieldEnd::LineEnd},
      {"empty", "\"\",", 512, 3, "", FieldEnd::SameLine},
      {"closing quote past 16 bytes", "\"" + std::string(40, 'y') + "\",", 512, 43,
       std::string(40, 'y'), FieldEnd::SameLine},
      {"longest text in the area", longest + ",", 512, 257, std::string(254, 'x'),
       FieldEnd::SameLine},
      {"text beyond the area", beyond + ",", 512, 0, "", FieldEnd::SameLine},
      {"comma in the next block", "\"ab\",", 4, 0, "", FieldEnd::SameLine},
      {"LF in the next block", "\"ab\"\r\n", 5, 0, "", FieldEnd::SameLine},
      {"closing quote in the next block", "\"abc\",", 4, 0, "", FieldEnd::SameLine},
      {"NUL in the text", "\"a\0b\","s, 512, 0, "", FieldEnd::SameLine},
      {"NUL before a comma in the text", "\"a\0,b\","s, 512, 0, "", FieldEnd::SameLine},
      {"15 bytes, CR LF after", "\"" + std::string(15, 'y') + "\"\r\n", 512, 19,
       std::string(15, 'y'), FieldEnd::LineEnd},
      {"16 bytes", "\"" + std::string(16, 'y') + "\",", 512, 19, std::string(16, 'y'),
       FieldEnd::SameLine},
      {"31 bytes, CR LF after", "\"" + std::string(31, 'y') + "\"\r\n", 512, 35,
       std::string(31, 'y'), FieldEnd::LineEnd},
      {"32 bytes", "\"" + std::string(32, 'y') + "\",", 512, 35, std::string(32, 'y'),
       FieldEnd::SameLine},
      {"NUL before a comma in the second chunk", "\"" + std::string(20, 'y') + "\0,\","s, 512, 0,
       "", FieldEnd::SameLine},
      {"the block's end right after 16 bytes", "\"" + std::string(16, 'y') + "\",", 17, 0, "",
       FieldEnd::SameLine},
      {"the comma past the block's end after 16 bytes", "\"" + std::string(16, 'y') + "\",", 18, 0,
       "", FieldEnd::SameLine},
      {"blank before the quote", " \"ab\",", 512, 0, "", FieldEnd::SameLine},
      {"blank after the closing quote", "\"ab\" ,", 512, 0, "", FieldEnd::SameLine},
      {"a byte after the closing quote", "\"ab\"x,", 512, 0, "", FieldEnd::SameLine},
      {"CR without LF", "\"ab\"\rx", 512, 0, "", FieldEnd::SameLine},
      {"the end of the file after the quote", "\"ab\"", 512, 0, "", FieldEnd::SameLine},
      {"a Ctrl-Z before the comma", "\"ab\"\x1A,", 512, 0, "", FieldEnd::SameLine},
      {"unquoted", "ab,", 512, 0, "", FieldEnd::SameLine},
      // The search loads whole chunks, past the bytes handed out where padding follows.
      {"a quote behind a Ctrl-Z", "\"ab\x1A\",", 512, 0, "", FieldEnd::SameLine},
      {"the block's end in the first 16 bytes", "\"abcdefghijklmn\",", 9, 0, "",
       FieldEnd::SameLine},
      {"the block's end past 16 bytes", "\"" + std::string(30, 'y') + "\",", 24, 0, "",
       FieldEnd::SameLine},
  };
  const auto check = [](auto blocks, const Row& row, bool asTheStatement) {
    typename decltype(blocks)::type source(row.bytes, row.blockSize);
    ASSERT_TRUE(source.refill()) << row.name;
    field_scan::QuotedField field;
    const bool taken = asTheStatement ? takenAsTheStatement(source, field)
                                      : field_scan::takenQuotedWithinBlock(source, field);
    const std::string way = asTheStatement ? ", as the statement" : "";
    EXPECT_EQ(taken, row.consumed != 0) << row.name << way;
    EXPECT_EQ(source.position(), row.consumed) << row.name << way;
    if (!taken) return;
    EXPECT_EQ(test::hex(asText(field.value)), test::hex(row.value)) << row.name << way;
    EXPECT_EQ(field.end, row.end) << row.name << way;
  };
  // The look at the first chunk takes exactly the usual fields of fewer than 16 bytes, and
  // gives up on the others only where no usual field is there.
  const auto checkFirstChunk = [](const Row& row) {
    MemoryBlocks source(row.bytes, row.blockSize);
    ASSERT_TRUE(source.refill()) << row.name;
    field_scan::QuotedField field;
    const field_scan::FirstChunk look = field_scan::takenShortQuotedWithinBlock(source, field);
    EXPECT_EQ(look == field_scan::FirstChunk::Taken, row.consumed != 0 && row.value.size() < 16)
        << row.name;
    if (look == field_scan::FirstChunk::NotTheUsual) {
      EXPECT_EQ(row.consumed, 0u) << row.name;
    }
    EXPECT_EQ(source.position(), look == field_scan::FirstChunk::Taken ? row.consumed : 0)
        << row.name;
  };
  for (const Row& row : rows) {
    check(std::type_identity<MemoryBlocks>{}, row, false);
    check(std::type_identity<MemoryBlocks>{}, row, true);
    check(std::type_identity<UnpaddedBlocks>{}, row, false);
    checkFirstChunk(row);
  }
}

// The usual field's look past its first chunk loads nothing beyond a source's padding, even
// where nothing is unread and the padding looks like the start of a long field. The padding
// is the whole allocation's end, so that a load past it is seen by the sanitizers.
// The usual field's looks find a chunk's quotes and NUL bytes by one compare of 16 bytes
// where the processor has it, else by the table: both give the same marks.
TEST(UsualQuotedField, ChunkMarksAreTheSameByCompareAndByTable) {
  std::mt19937 random{1719};
  constexpr std::string_view kAlphabet{"a\"\0,\r\n\x1A\xff", 8};
  std::uniform_int_distribution<std::size_t> pick{0, kAlphabet.size() - 1};
  std::array<Byte, 16> chunk{};
  for (int round = 0; round < 2000; ++round) {
    for (Byte& byte : chunk) byte = static_cast<Byte>(kAlphabet[pick(random)]);
    ASSERT_EQ(field_scan::quotedMarksOf16(chunk.data()),
              field_scan::specialMarksOf16ByTable<field_scan::kQuoted>(chunk.data()))
        << test::hex(asText(chunk));
  }
}

struct EndOfPaddedBlock {
  static constexpr std::size_t kLoadPadding = 32;
  std::vector<Byte> padding;
  Bytes unread() const { return {padding.data(), 0}; }
  void consume(std::size_t count) { EXPECT_EQ(count, 0u); }
};

TEST(UsualQuotedField, IsLookedForWithinThePaddingWhereNothingIsUnread) {
  EndOfPaddedBlock source{std::vector<Byte>(EndOfPaddedBlock::kLoadPadding, 'x')};
  source.padding.front() = '"';
  source.padding.back() = '"';
  field_scan::QuotedField field;
  EXPECT_EQ(field_scan::takenShortQuotedWithinBlock(source, field),
            field_scan::FirstChunk::NoMarkInIt);
  EXPECT_FALSE(field_scan::takenQuotedPastItsFirstChunk(source, field));
}

}  // namespace
}  // namespace qzx
