// The installed program and its manual page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "failure/MessageTable.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

// Runs the command through the shell and gathers its standard output until fread returns 0. The
// exit status is dropped, so a command that cannot start or prints nothing gives an empty string.
std::string outputOf(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// The page as a reader sees it, with runs of white space folded to one blank.
std::string renderedPage() {
  // The wide page breaks fewer lines, and col -b strips the backspace overstrikes that would split
  // words in a search.
  const std::string raw = outputOf("MANWIDTH=200 MAN_KEEP_FORMATTING= man -l " QZX_SOURCE_DIR
                                   "/doc/qzxcnvt.1 2>/dev/null | col -b");
  std::string folded;
  for (const char c : raw) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    // Leading blanks and repeats are dropped, so "not \n   found" becomes "not found" and a phrase
    // broken across lines still matches.
    if (blank && (folded.empty() || folded.back() == ' ')) continue;
    folded += blank ? ' ' : c;
  }
  return folded;
}

TEST(Installation_ManualPage, RendersWithItsSections) {
  const std::string page = renderedPage();
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "HOW A FILE IS REPLACED", "ROLLBACK COPIES",
        "EXIT STATUS", "DIAGNOSTICS", "FILES"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
}

TEST(Installation_ManualPage, NamesEveryNumberedErrorMessage) {
  const std::string page = renderedPage();
  ASSERT_FALSE(page.empty()) << "man -l rendered nothing";
  for (const MessageEntry& entry : messageTable()) {
    const bool numbered = entry.code > kNumberedErrorBase && entry.code <= kNumberedErrorBase + 255;
    if (!numbered) continue;
    EXPECT_NE(page.find(std::string(entry.text)), std::string::npos) << entry.text;
  }
}

TEST(Installation, PutsTheProgramAndItsPageUnderThePrefix) {
  test::TempDir prefix;
  const std::string command = "cmake --install " QZX_BINARY_DIR " --prefix " +
                              prefix.path().string() + " >/dev/null 2>&1";
  // The paths below mean something only after an install that succeeded.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(prefix / "bin/qzxcnvt"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "share/man/man1/qzxcnvt.1.gz"));
}

}  // namespace
}  // namespace qzx
