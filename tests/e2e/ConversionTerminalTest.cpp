// Failures on a terminal: the report on the row below the progress row, the key wait, and
// where the cursor ends; with standard input or output redirected, no wait.
#include <gtest/gtest.h>

#include <regex>

#include "support/Pty.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using namespace std::chrono_literals;
using test::PtyRequest;
using test::PtyRun;
using test::ScreenCursor;

const std::string kList10 = "\"Editor\",\"C:\\E.EXE\",\"C:\\\",\"\"\r\n";
const std::string kProgressRow = "Converting from version 1.0...";
const std::string kHitAnyKey = "Hit any key to return to system";
const std::regex kMissingFileReport(
    "File not found in module QZXCNVT  at address [0-9A-F]{4}:[0-9A-F]{4}");

class ConversionTerminal : public testing::Test {
 protected:
  // A run whose settings file is missing, answered with a key at the prompt.
  PtyRequest missingSettings() {
    dir_.write("PROGRAMS.DAT", kList10);
    return PtyRequest{.directory = dir_.path()};
  }

  test::TempDir dir_;
};

TEST_F(ConversionTerminal, ShowsTheReportThenWaitsForAFreshKey) {
  PtyRun run(missingSettings());
  ASSERT_TRUE(run.waitForText("Hit Q to abort"));
  run.send("x");
  ASSERT_TRUE(run.waitForText(kHitAnyKey));
  EXPECT_EQ(run.screen().row(9), kProgressRow);
  EXPECT_TRUE(std::regex_match(run.screen().row(10), kMissingFileReport)) << run.screen().row(10);
  EXPECT_EQ(run.screen().row(11), "");
  EXPECT_EQ(run.screen().row(12), kHitAnyKey);

  run.send("k");  // typed during the pause: discarded, it does not answer the prompt
  EXPECT_FALSE(run.waitForExit(800ms)) << "a key typed before the pause answered the prompt";
  run.send("k");
  EXPECT_EQ(run.waitForExit(), std::optional<int>{0});
  EXPECT_EQ(run.screen().cursor(), (ScreenCursor{13, 1}));
  EXPECT_EQ(dir_.read("PROGRAMS.DAT"), kList10) << "the program list was never opened";
}

TEST_F(ConversionTerminal, DoesNotWaitWhenStandardInputIsRedirected) {
  PtyRequest request = missingSettings();
  request.standardInput = "x";
  PtyRun run(request);
  EXPECT_EQ(run.waitForExit(5s), std::optional<int>{0});
  EXPECT_TRUE(std::regex_match(run.screen().row(10), kMissingFileReport)) << run.screen().row(10);
  EXPECT_EQ(run.output().find(kHitAnyKey), std::string::npos);
}

TEST_F(ConversionTerminal, DoesNotWaitWhenStandardOutputIsRedirected) {
  PtyRequest request = missingSettings();
  request.standardOutputFile = dir_.path() / "out.txt";
  PtyRun run(request);
  run.pumpFor(300ms);
  run.send("x");
  EXPECT_EQ(run.waitForExit(5s), std::optional<int>{0});
  const std::string written = dir_.read("out.txt");
  const std::string tail = written.substr(written.find(kProgressRow));
  EXPECT_TRUE(std::regex_match(
      tail, std::regex(kProgressRow +
                       "\r\nFile not found in module QZXCNVT  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << tail;
}

}  // namespace
}  // namespace qzx
