#include <gtest/gtest.h>

#include "console/CommandTail.h"
#include "console/TextOperations.h"
#include "failure/RaiseError.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

String text(std::string_view bytes) { return String{bytes}; }

struct TailCase {
  const char* raw;
  const char* normalised;
};

class TextOperations_CommandTailNormalisation : public testing::TestWithParam<TailCase> {};

TEST_P(TextOperations_CommandTailNormalisation, DropsLeadingBlanksAndUpperCasesAToZ) {
  EXPECT_EQ(normalisedTail(GetParam().raw).view(), GetParam().normalised);
}

INSTANTIATE_TEST_SUITE_P(Tails, TextOperations_CommandTailNormalisation,
                         testing::Values(TailCase{"", ""}, TailCase{"   ", ""},
                                         TailCase{"  /m  ", "/M  "}, TailCase{"/p", "/P"},
                                         TailCase{"\t/m", "\t/M"}, TailCase{"/m /p", "/M /P"},
                                         TailCase{"/m\r/p", "/M"}, TailCase{"x\xE4y", "X\xE4Y"},
                                         TailCase{"\x1b[2J", "\x1b[2J"}));

TEST(TextOperations_CommandTailNormalisation, StopsAtAZeroByte) {
  EXPECT_EQ(normalisedTail(std::string_view{"/m\0/p", 5}).view(), "/M");
}

TEST(TextOperations_UpperCase, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(upperCase(text("q")).view(), "Q");
  EXPECT_EQ(upperCase(text("az{`@[")).view(), "AZ{`@[");
  EXPECT_EQ(upperCase(text("\x84\xE1")).view(), "\x84\xE1");  // accented letters stay
  EXPECT_TRUE(upperCase(String{}).empty());
}

TEST(TextOperations_RepeatChar, MakesCountCopiesOfTheByte) {
  EXPECT_EQ(repeatChar(3, 205).view(), "\xCD\xCD\xCD");
  EXPECT_TRUE(repeatChar(0, 'x').empty());
}

TEST(TextOperations_RepeatChar, NegativeCountIsIllegalFunctionCall) {
  try {
    repeatChar(-1, 'x');
    FAIL() << "no failure raised";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, error::IllegalFunctionCall);
  }
  test::forgetFailure();
}

}  // namespace
}  // namespace qzx
