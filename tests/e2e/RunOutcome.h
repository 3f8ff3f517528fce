#pragma once
// How a redirected run on data files ended: by itself, with exit code 0, the located report
// (or the closing message) on its screen, and in its directory only the data files, each
// byte for byte what it must be. Whatever differs is told at once, in hex where it is bytes.
#include <gtest/gtest.h>

#include <string>

#include "e2e/RedirectedRunTexts.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx::test {

// report: nullptr when the run succeeds. An empty settings or list: that file is not there.
inline testing::AssertionResult endedWith(const RunResult& result, const TempDir& dir,
                                          const char* report, const std::string& settings,
                                          const std::string& list) {
  std::string faults;
  if (result.exitCode != 0) faults += "exit code " + std::to_string(result.exitCode) + "\n";
  const std::string screen = maskedLocation(result.standardOutput);
  if (const std::string expected = report ? failure(report) : success(); screen != expected) {
    faults += "screen " + hex(screen) + "\n  not " + hex(expected) + "\n";
  }
  std::string listing;
  for (const auto& [name, bytes] : {std::pair{"PROGRAMS.DAT", list}, {"QZX.DAT", settings}}) {
    if (bytes.empty()) continue;
    listing += std::string(name) + "\n";
    if (const std::string now = dir.exists(name) ? dir.read(name) : ""; now != bytes) {
      faults += std::string(name) + " " + hex(now) + "\n  not " + hex(bytes) + "\n";
    }
  }
  if (const std::string now = dir.listing(); now != listing) {
    faults += "the directory holds:\n" + now;
  }
  if (faults.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << faults;
}

}  // namespace qzx::test
