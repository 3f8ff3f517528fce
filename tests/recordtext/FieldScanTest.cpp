// The field scanner over plain memory: each row is the bytes of a file, the rules of the
// items read one after the other (S string, N numeric), and what each item gives: the value
// of a String field, the raw collected text of a numeric one, and "<62>" where reading a
// field runs past the end of the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "failure/RaiseError.h"
#include "recordtext/FieldScan.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

// One byte of push-back and a sticky end, like a file open for reading; a Ctrl-Z ends it.
class MemoryBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::optional<Byte> take() {
    if (at_ >= bytes_.size() || bytes_[at_] == '\x1A') return std::nullopt;
    return static_cast<Byte>(bytes_[at_++]);
  }
  void giveBack() { --at_; }
  std::size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::string asText(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::vector<std::string> readItems(std::string_view file, std::string_view items) {
  MemoryBytes source(file);
  std::vector<std::string> out;
  for (const char item : items) {
    FieldText text;
    try {
      scanField(source, item == 'S' ? FieldRules::String : FieldRules::Numeric, text);
    } catch (const RunEnd& end) {
      resetFailureCode();
      out.push_back("<" + std::to_string(end.code) + ">");
      break;
    }
    out.push_back(item == 'S' ? asText(stringFieldValue(text.bytes())) : asText(text.bytes()));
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

TEST_P(FieldScan, GivesTheFieldsInOrder) {
  const ScanCase& c = GetParam();
  const auto actual = readItems(c.file, c.items);
  EXPECT_EQ(joined(actual), joined(c.expected)) << c.name;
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
  setStringStorageCapacity(stringStorageInUse() + 4000);
  const std::string megabyte(1 << 20, 'x');
  MemoryBytes source(megabyte);
  FieldText text;
  FailureCode code = 0;
  try {
    scanField(source, FieldRules::String, text);
  } catch (const RunEnd& end) {
    code = end.code;
  }
  resetFailureCode();
  setStringStorageCapacity(kStringStorageCapacity);
  EXPECT_EQ(code, error::OutOfStringSpace);
  EXPECT_LT(source.position(), 5000u) << "the field is not read to its end";
}

// How each field ended: ',' another field follows on the same line, '/' a line end, '$' the
// end of the file.
std::string endingsOf(std::string_view file, FieldRules rules) {
  MemoryBytes source(file);
  std::string endings;
  for (;;) {
    FieldText text;
    try {
      switch (scanField(source, rules, text)) {
        case FieldEnd::SameLine: endings += ','; break;
        case FieldEnd::LineEnd: endings += '/'; break;
        case FieldEnd::EndOfFile: endings += '$'; break;
      }
    } catch (const RunEnd&) {
      resetFailureCode();
      return endings;
    }
  }
}

TEST(FieldEnding, TellsWhereTheLinesEnd) {
  EXPECT_EQ(endingsOf("\"a\",\"b\"\r\n\"c\"\r\n", FieldRules::String), ",//");
  EXPECT_EQ(endingsOf("a,b\rc", FieldRules::String), ",/$");
  EXPECT_EQ(endingsOf("\"a\"b,c\r\n", FieldRules::String), ",,/");
  EXPECT_EQ(endingsOf("\"a\"  \r\n\"b\"", FieldRules::String), "/$");
  EXPECT_EQ(endingsOf("1 2,3\r\n4", FieldRules::Numeric), ",,/$");
  EXPECT_EQ(endingsOf("a\nb\r\n", FieldRules::String), "/");  // LF alone ends no line
}

}  // namespace
}  // namespace qzx
