#pragma once
// A temporary directory for data file access, with names given as full paths, the host's
// fault plan cleared, each case a run of its own: file access's end-of-run slot filled at the
// start, as start-up fills it, and every file still open released (as after a failure) at
// the end.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"
#include "support/FaultPlan.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx::test {

class FileAccessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clearFaults();
    resetRun();
  }
  void TearDown() override {
    resetRun();
    clearFaults();
  }

  String nameOf(std::string_view file) const { return String{(dir / file).string()}; }

  void open(std::string_view file, OpenMode mode, Integer number = 1) const {
    openFile(nameOf(file), number, mode);
  }

  // Whether a file is open under the number, for reading or for writing.
  static bool isOpen(Integer number) { return outputFile(number).found != FileFound::NotOpen; }

  static void put(std::string_view bytes, Integer number = 1) {
    for (const char c : bytes) putByte(number, static_cast<Byte>(c));
  }

  static std::string readToEnd(Integer number = 1) {
    std::string out;
    while (const auto byte = readByte(number)) out += static_cast<char>(*byte);
    return out;
  }

  TempDir dir;
};

// The number a call raises, or 0. The failure stays recorded, as it is while the run ends.
template <typename Call>
FailureCode raisedBy(Call call) {
  try {
    call();
  } catch (const RunEnd& end) {
    return end.code;
  }
  return 0;
}

// A pattern with no Ctrl-Z in it, so that every byte is handed out.
inline std::string patternOf(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('0' + i % 64);
  return bytes;
}

}  // namespace qzx::test
