// The whole dialogue with standard input a pipe and standard output captured: the exact
// bytes of every way the run can end before a data file is touched.
#include <gtest/gtest.h>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

using test::banner;

test::RunResult run(std::vector<std::string> arguments, std::optional<std::string> input,
                    const test::TempDir& dir, std::vector<std::string> environment = {}) {
  return test::runRedirected({.arguments = std::move(arguments),
                              .standardInput = std::move(input),
                              .directory = dir.path(),
                              .environment = std::move(environment)});
}

TEST(DialogueRedirected, AbortOnQOrLowerQTouchesNothing) {
  for (const char* key : {"q", "Q"}) {
    test::TempDir dir;
    const auto result = run({}, key, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(hex(result.standardOutput), hex(banner() + "\r\n>>> ABORTED <<<\r\n")) << key;
    EXPECT_EQ(dir.listing(), "");
  }
}

TEST(DialogueRedirected, EmptyStandardInputEndsSilentlyAtTheKeyRead) {
  test::TempDir dir;
  const auto result = run({}, "", dir);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(hex(result.standardOutput), hex(banner()));
}

struct InvalidSwitch {
  std::vector<std::string> arguments;
  const char* shown;
};

class DialogueRedirected_InvalidSwitch : public testing::TestWithParam<InvalidSwitch> {};

TEST_P(DialogueRedirected_InvalidSwitch, ShowsTheUpperCasedTailAndEndsNormally) {
  test::TempDir dir;
  const auto result = run(GetParam().arguments, "x", dir);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(hex(result.standardOutput),
            hex(std::string("\r\nInvalid parameter: ") + GetParam().shown + "\r\n"));
  EXPECT_EQ(dir.listing(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, DialogueRedirected_InvalidSwitch,
    testing::Values(InvalidSwitch{{"/x"}, "/X"}, InvalidSwitch{{"/M "}, "/M "},
                    InvalidSwitch{{"/m", "/p"}, "/M /P"}, InvalidSwitch{{"/MP"}, "/MP"},
                    InvalidSwitch{{"\t/m"}, "\t/M"},
                    // Typed in UTF-8: e acute is its byte; the euro sign has none.
                    InvalidSwitch{{"/\xC3\xA9", "\xE2\x82\xAC"}, "/\x82 \xE2\x82\xAC"}));

TEST(DialogueRedirected, CoprocessorNoticeComesBeforeEverything) {
  test::TempDir dir;
  const auto result = run({}, "q", dir, {"NO87=  abc"});
  EXPECT_EQ(hex(result.standardOutput), hex("abc\r\n" + banner() + "\r\n>>> ABORTED <<<\r\n"));
  const auto blank = run({}, "q", dir, {"NO87=   "});
  EXPECT_EQ(hex(blank.standardOutput), hex(banner() + "\r\n>>> ABORTED <<<\r\n"));
}

// Redirected, the value's bytes go out exactly as they are: sequences, line ends, tabs and
// UTF-8 alike.
TEST(DialogueRedirected, CoprocessorNoticeKeepsItsBytes) {
  test::TempDir dir;
  const std::string value = "\x1B]2;PWNED\x07\x1B[?1049h\r\n\tx\n\xC3\xA9\xFF ";
  const auto result = run({}, "q", dir, {"NO87= " + value});
  EXPECT_EQ(hex(result.standardOutput), hex(value + "\r\n" + banner() + "\r\n>>> ABORTED <<<\r\n"));
}

}  // namespace
}  // namespace qzx
