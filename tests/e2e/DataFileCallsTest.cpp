// The system calls that a whole run makes on its data files, traced with strace: the data
// moves in 512-byte blocks and in nothing else. Each file is read in one pass that asks for
// 512 bytes at a time, block after block, until the read that meets the end; a new file is handed 512 bytes
// at a time and the rest once, at its close. No byte of a data file moves through any other
// call or descriptor.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::TempDir;

constexpr std::int64_t kBlock = 512;
const char* const kStrace = "/usr/bin/strace";

struct Read {
  std::int64_t asked;
  std::int64_t got;
};

// Everything one descriptor of a data file saw, from its open to its close.
struct Opening {
  std::string name;  // as opened: QZX.DAT, PROGRAMS.DAT, the replacement's ./QZ... or
                     // kUnnamedNewFile
  bool forWriting = false;
  std::vector<Read> reads;
  std::vector<std::int64_t> writes;
};

// A replacement made without a name (O_TMPFILE on the directory) is written before it has one.
constexpr const char* kUnnamedNewFile = "./QZ (unnamed)";

bool isDataFileName(const std::string& name) {
  return name == "QZX.DAT" || name == "PROGRAMS.DAT" || name.starts_with("./QZ");
}

// strace of the main routine only (the data files are its alone), one call a line.
std::vector<Opening> openingsIn(const std::string& trace) {
  static const std::regex openCall{R"re(^openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+).*\)\s+= (\d+))re"};
  static const std::regex transfer{R"re(^(read|write)\((\d+), .*, (\d+)\)\s+= (-?\d+))re"};
  static const std::regex closeCall{R"re(^close\((\d+)\))re"};
  std::vector<Opening> done;
  std::map<int, Opening> open;
  std::istringstream lines{trace};
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, openCall)) {
      const bool unnamed = m[2].str().find("O_TMPFILE") != std::string::npos;
      if (unnamed || isDataFileName(m[1])) {
        const bool forWriting = m[2].str().find("O_WRONLY") != std::string::npos;
        open[std::stoi(m[3])] = Opening{unnamed ? kUnnamedNewFile : m[1].str(), forWriting, {}, {}};
      }
    } else if (std::regex_search(line, m, transfer)) {
      const auto found = open.find(std::stoi(m[2]));
      if (found == open.end()) continue;
      if (m[1] == "read") {
        found->second.reads.push_back({std::stoll(m[3]), std::stoll(m[4])});
      } else {
        EXPECT_EQ(std::stoll(m[3]), std::stoll(m[4])) << "a short write: " << line;
        found->second.writes.push_back(std::stoll(m[3]));
      }
    } else if (std::regex_search(line, m, closeCall)) {
      const auto found = open.find(std::stoi(m[1]));
      if (found == open.end()) continue;
      done.push_back(found->second);
      open.erase(found);
    }
  }
  EXPECT_TRUE(open.empty()) << "a data file left open at the end";
  return done;
}

// The reads of a pass that goes to the end of a file of size bytes: whole blocks, the rest,
// and the one read that meets the end.
std::vector<std::int64_t> readsToTheEnd(std::int64_t size) {
  std::vector<std::int64_t> got(static_cast<std::size_t>(size / kBlock), kBlock);
  if (size % kBlock != 0) got.push_back(size % kBlock);
  got.push_back(0);
  return got;
}

std::vector<std::int64_t> writesOf(std::int64_t size) {
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(size / kBlock), kBlock);
  if (size % kBlock != 0) sizes.push_back(size % kBlock);
  return sizes;
}

std::vector<std::int64_t> gotOf(const Opening& opening) {
  std::vector<std::int64_t> got;
  for (const Read& read : opening.reads) {
    EXPECT_EQ(read.asked, kBlock) << opening.name;
    got.push_back(read.got);
  }
  return got;
}

std::string settingsOfSize(std::size_t size) {
  std::string head = "3,1,0.50,1.0,12.75,1e2,\"C:\\QUORVEL\\MENU, main\",\"";
  const std::string tail =
      "\"\r\n7,1,15,0,14,4\r\n1,2,3,4,5,6\r\n0,0,1,1,0,-1\r\n80,25,1,0,3.7,+12,007,-5\r\n";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string listOf(int entries) {
  std::string list;
  for (int k = 0; k < entries; ++k) {
    list += "\"Program " + std::to_string(k) + "\",\"C:\\APPS\\PROG" + std::to_string(k) +
            ".EXE\",\"C:\\APPS\",\"/X /Y /Z\"\r\n";
  }
  return list;
}

struct Case {
  std::string title;
  std::vector<std::string> arguments;
  std::string settings;
  std::string list;
};

TEST(DataFileCalls, TheDataMovesIn512ByteBlocksAndNothingElse) {
  const std::string examplesDir = std::string{QZX_SOURCE_DIR} + "/examples/version-1.0/";
  const std::vector<Case> cases{
      {"the examples", {}, test::readFile(examplesDir + "QZX.DAT"),
       test::readFile(examplesDir + "PROGRAMS.DAT")},
      {"a settings file of exactly one block", {"/M"}, settingsOfSize(512), ""},
      {"a settings file of one byte more", {"/M"}, settingsOfSize(513), ""},
      {"a list of 40 entries", {"/P"}, "", listOf(40)},
      {"an empty list", {"/P"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    TempDir traceDir;
    const bool settings = c.arguments.empty() || c.arguments.front() == "/M";
    const bool list = c.arguments.empty() || c.arguments.front() == "/P";
    if (settings) dir.write("QZX.DAT", c.settings);
    if (list) dir.write("PROGRAMS.DAT", c.list);
    const std::string trace = (traceDir / "trace").string();
    const auto result = test::runRedirected(
        {.arguments = c.arguments,
         .standardInput = "x",
         .directory = dir.path(),
         // The leak check cannot run under a tracer; the other whole runs make it.
         .environment = {"ALSA_CONFIG_PATH=/nonexistent", "ASAN_OPTIONS=detect_leaks=0"},
         .runUnder = {kStrace, "-qq", "-o", trace, "-e", "trace=openat,read,write,close"}});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    ASSERT_NE(result.standardOutput.find("Finished!"), std::string::npos);

    std::map<std::string, std::vector<std::vector<std::int64_t>>> readPasses;
    std::vector<std::int64_t> writtenSizes;
    for (const Opening& opening : openingsIn(test::readFile(trace))) {
      if (opening.name.starts_with("./QZ")) {
        EXPECT_TRUE(opening.reads.empty());
        writtenSizes.push_back(0);
        for (const std::int64_t size : opening.writes) writtenSizes.back() += size;
        EXPECT_EQ(opening.writes, writesOf(writtenSizes.back())) << opening.name;
      } else {
        // The old file: read, or opened for writing only to see that it may be written.
        EXPECT_TRUE(opening.writes.empty()) << opening.name;
        if (opening.forWriting) {
          EXPECT_TRUE(opening.reads.empty()) << opening.name;
        } else {
          readPasses[opening.name].push_back(gotOf(opening));
        }
      }
    }

    std::vector<std::int64_t> expectedWrites;
    if (settings) {
      EXPECT_EQ(readPasses["QZX.DAT"],
                std::vector<std::vector<std::int64_t>>{
                    readsToTheEnd(static_cast<std::int64_t>(c.settings.size()))});
      expectedWrites.push_back(static_cast<std::int64_t>(dir.read("QZX.DAT").size()));
    }
    if (list) {
      // The version test and the entries share one pass: the list is read once.
      const std::vector<std::vector<std::int64_t>> passes{
          readsToTheEnd(static_cast<std::int64_t>(c.list.size()))};
      EXPECT_EQ(readPasses["PROGRAMS.DAT"], passes);
      expectedWrites.push_back(static_cast<std::int64_t>(dir.read("PROGRAMS.DAT").size()));
    }
    EXPECT_EQ(writtenSizes, expectedWrites);
  }
}

}  // namespace
}  // namespace qzx
