#pragma once
// Data files that a run writes in place, each with a second hard link ("LINK." before its
// name) that a new file in its place could not keep; a run of them killed as it writes, so
// that the list's (or the settings') rollback copy is left; what a user then does to a file
// in place; and what a run makes of files when no copy stands anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/DataFiles.h"
#include "support/ProgramRun.h"
#include "support/SystemCallFault.h"
#include "support/TempDir.h"

namespace qzx::test {

inline const std::string kLinkedListing =
    "LINK.PROGRAMS.DAT\nLINK.QZX.DAT\nPROGRAMS.DAT\nQZX.DAT\n";

inline void putLinkedDataFiles(const TempDir& dir, const DataFiles& files) {
  putDataFiles(dir, files);
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
    std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
  }
}

inline RunRequest plainRun(const std::filesystem::path& dir, const TempDir& state) {
  return {.arguments = {},
          .standardInput = "x",
          .directory = dir,
          .environment = {"XDG_STATE_HOME=" + state.path().string()}};
}

// What a run makes of these files in a fresh directory, where no copy of any file stands.
inline DataFiles freshRunOf(const DataFiles& files) {
  TempDir dir;
  TempDir state;
  putLinkedDataFiles(dir, files);
  const RunResult run = runRedirected(plainRun(dir.path(), state));
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
  return dataFilesIn(dir);
}

// The run killed outright as the nth call of its kind on the file begins.
inline void killRunAt(const RunRequest& request, const std::string& call, const std::string& file,
                      unsigned nth) {
  const FaultedRun killed =
      runWithSystemCallFault(request, {.call = call, .file = file, .nth = nth, .signal = "KILL"});
  ASSERT_TRUE(killed.placed) << "the kill met another call:\n" << killed.trace;
  ASSERT_NE(killed.trace.find("killed by SIGKILL"), std::string::npos) << killed.trace;
}

inline ino_t inodeOf(const std::filesystem::path& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

inline dev_t deviceOf(const std::filesystem::path& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_dev : 0;
}

// New contents written over the file's own, as an editor that saves in place does: the same
// file, the same inode.
inline void editInPlace(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::close(fd), 0);
}

// Another menu's data files: settings of other values, a list of other programs.
inline DataFiles anotherMenu() {
  DataFiles files = version10Examples();
  const std::size_t comma = files.settings.find(',');
  files.settings.insert(comma, "9");
  files.programs =
      "\"Ledger\",\"D:\\BOOKS\\LEDGER.EXE\",\"D:\\BOOKS\",\"\"\r\n"
      "\"Paint\",\"D:\\ART\\PAINT.EXE\",\"D:\\ART\",\"/V\"\r\n";
  return files;
}

}  // namespace qzx::test
