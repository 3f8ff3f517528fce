#include "support/DataFiles.h"

#include <sstream>

#include "rewrite/ReplacementName.h"
#include "support/ProgramRun.h"

namespace qzx::test {
namespace {

constexpr int kMostEntries = 40;

// An empty result means the file matches; callers join the results and test the whole for
// emptiness.
std::string oneOf(const std::string& now, const std::string& old, const std::string& converted,
                  const char* name) {
  if (now == old || now == converted) return {};
  return std::string(name) + " is neither old nor new:\n  now " + hex(now) + "\n  old " +
         hex(old) + "\n  new " + hex(converted) + "\n";
}

// Each file is judged on its own, so a new QZX.DAT beside an old PROGRAMS.DAT passes, as does the
// reverse.
std::string bothOldOrNew(const DataFiles& now, const DataFiles& old, const DataFiles& converted) {
  return oneOf(now.settings, old.settings, converted.settings, "QZX.DAT") +
         oneOf(now.programs, old.programs, converted.programs, "PROGRAMS.DAT");
}

}  // namespace

DataFiles version10Examples() {
  TempDir dir;
  putVersion10Examples(dir);
  return dataFilesIn(dir);
}

DataFiles version10FullList() {
  DataFiles files = version10Examples();
  files.programs.clear();
  // Entry 7 becomes "Program 7","C:\APPS\P7.EXE","C:\APPS","/7" and a CR LF, so each line differs
  // from the others.
  for (int entry = 1; entry <= kMostEntries; ++entry) {
    const std::string n = std::to_string(entry);
    files.programs += "\"Program " + n + "\",\"C:\\APPS\\P" + n + ".EXE\",\"C:\\APPS\",\"/" + n +
                      "\"\r\n";
  }
  return files;
}

void putDataFiles(const TempDir& dir, const DataFiles& files) {
  dir.write("QZX.DAT", files.settings);
  dir.write("PROGRAMS.DAT", files.programs);
}

DataFiles dataFilesIn(const TempDir& dir) { return {dir.read("QZX.DAT"), dir.read("PROGRAMS.DAT")}; }

DataFiles convertedByARun(const DataFiles& old) {
  TempDir dir;
  putDataFiles(dir, old);
  const RunResult run = runRedirected({.arguments = {}, .standardInput = "x", .directory = dir.path()});
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
  const DataFiles converted = dataFilesIn(dir);
  // If a file came out unchanged, old and new would be the same and a later check could not tell
  // them apart.
  EXPECT_NE(converted.settings, old.settings);
  EXPECT_NE(converted.programs, old.programs);
  return converted;
}

testing::AssertionResult eachOldOrNewAndNothingElse(const TempDir& dir, const DataFiles& old,
                                                    const DataFiles& converted) {
  // The whole listing is compared as one string, so a missing file fails here as well as an extra
  // one.
  if (const std::string listing = dir.listing(); listing != "PROGRAMS.DAT\nQZX.DAT\n") {
    return testing::AssertionFailure() << "the directory holds:\n" << listing;
  }
  const std::string faults = bothOldOrNew(dataFilesIn(dir), old, converted);
  if (!faults.empty()) return testing::AssertionFailure() << faults;
  return testing::AssertionSuccess();
}

testing::AssertionResult eachOldOrNewBesideOnlyReplacements(const TempDir& dir,
                                                            const DataFiles& old,
                                                            const DataFiles& converted) {
  std::string faults = bothOldOrNew(dataFilesIn(dir), old, converted);
  std::istringstream listing(dir.listing());
  // Each name that does not belong adds its own line to the faults, so one failure reports them
  // all.
  for (std::string name; std::getline(listing, name);) {
    if (name != "QZX.DAT" && name != "PROGRAMS.DAT" && !host::replacementProcessId(name)) {
      faults += "not a replacement file: " + name + "\n";
    }
  }
  if (!faults.empty()) return testing::AssertionFailure() << faults;
  return testing::AssertionSuccess();
}

}  // namespace qzx::test
