// A run started without some of its standard handles: a closed input has no byte (the run
// ends silently at the key read, nothing converted), a closed output takes the text and drops
// it, and no descriptor the program opens takes a standard handle's place.
#include <gtest/gtest.h>

#include "e2e/RedirectedRunTexts.h"
#include "support/DataFiles.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

struct ClosedHandles {
  const char* name;
  std::vector<int> closed;
  std::optional<std::string> input;  // on an open standard input
  bool converted;
  std::string output;  // on an open standard output
};

void PrintTo(const ClosedHandles& row, std::ostream* out) { *out << row.name; }

class StandardHandles : public testing::TestWithParam<ClosedHandles> {};

TEST_P(StandardHandles, EndsAsTheOpenHandlesSayAndTouchesOnlyWhatTheKeyAsks) {
  const ClosedHandles& c = GetParam();
  const test::DataFiles old = test::version10Examples();
  test::TempDir dir;
  test::putDataFiles(dir, old);
  const test::RunResult result = test::runRedirected({.arguments = {},
                                                      .standardInput = c.input,
                                                      .directory = dir.path(),
                                                      .timeoutSeconds = 10,
                                                      .closedHandles = c.closed});
  EXPECT_FALSE(result.timedOut) << "the run hung";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(hex(result.standardOutput), hex(c.output));
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(test::dataFilesIn(dir), c.converted ? test::convertedByARun(old) : old);
  EXPECT_TRUE(test::eachOldOrNewAndNothingElse(dir, old, test::convertedByARun(old)));
}

INSTANTIATE_TEST_SUITE_P(
    Handles, StandardHandles,
    testing::Values(ClosedHandles{"input", {0}, {}, false, test::banner()},
                    ClosedHandles{"output", {1}, "x", true, ""},
                    ClosedHandles{"error", {2}, "x", true, test::success()},
                    ClosedHandles{"inputAndOutput", {0, 1}, {}, false, ""},
                    ClosedHandles{"inputAndError", {0, 2}, {}, false, test::banner()},
                    ClosedHandles{"outputAndError", {1, 2}, "x", true, ""},
                    ClosedHandles{"all", {0, 1, 2}, {}, false, ""},
                    ClosedHandles{"outputAbort", {1}, "q", false, ""}),
    [](const testing::TestParamInfo<ClosedHandles>& row) { return row.param.name; });

}  // namespace
}  // namespace qzx
