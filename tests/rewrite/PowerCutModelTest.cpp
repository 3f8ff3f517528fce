// The power cut harness (support/PowerCut.h) finds what it is there to find: small writers of
// a file's new contents, made through the host's file calls, each either right or missing one
// flush or taking one step too early, are cut at every call with every survival the harness
// offers, and each is then healed by a plain recovery (a whole copy of the old contents put
// back, anything else of the writer's removed). A right writer leaves the old or the new
// contents at every cut and the new ones at a cut after its end; each faulty one is caught,
// by a torn file, by a finished write lost, or by its order on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "host/FileCalls.h"
#include "support/PowerCut.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

using test::TempDir;

// Longer than two sectors and than the new contents, so that writes tear and cuts matter.
const std::string kOld = std::string(1100, 'o') + "\r\n";
const std::string kNew = std::string(900, 'N') + "\r\n";

Bytes bytesOf(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

struct Steps {
  std::string dir;
  std::string file() const { return dir + "/DATA"; }
  std::string copy() const { return dir + "/DATA.copy"; }
  std::string keep() const { return dir + "/keep"; }
  std::string keptCopy() const { return keep() + "/DATA.copy"; }
  std::string fresh() const { return dir + "/DATA.new"; }

  // Each step stops the writer at the first failure, as a power cut makes every call fail.
  bool writeNewFile(const std::string& path, std::string_view contents, bool flush) const {
    const CallResult opened =
        call::open(path, OpenFlags::WriteOnly | OpenFlags::Create | OpenFlags::Exclusive, 0600);
    if (!opened.ok()) return false;
    const int fd = static_cast<int>(opened.value);
    bool ok = call::write(fd, bytesOf(contents)).ok();
    if (ok && flush) ok = call::fsync(fd).ok();
    return call::close(fd).ok() && ok;
  }
  bool flushDirectory() const { return flush(dir); }
  bool flush(const std::string& directory) const {
    const CallResult opened = call::open(directory, OpenFlags::ReadOnly | OpenFlags::Directory);
    if (!opened.ok()) return false;
    const int fd = static_cast<int>(opened.value);
    const bool ok = call::fsync(fd).ok();
    return call::close(fd).ok() && ok;
  }
  bool overwrite(bool flush) const {
    const CallResult opened = call::open(file(), OpenFlags::WriteOnly);
    if (!opened.ok()) return false;
    const int fd = static_cast<int>(opened.value);
    bool ok = call::pwrite(fd, bytesOf(kNew), 0).ok() && call::ftruncate(fd, kNew.size()).ok();
    if (ok && flush) ok = call::fsync(fd).ok();
    return call::close(fd).ok() && ok;
  }
  bool rename() const { return call::rename(fresh(), file()).ok(); }
  bool removeCopy() const { return call::unlink(copy()).ok(); }
  // The copy in a directory of its own, made for it, the copy's entry flushed there.
  bool copyKept(bool flushTheNewDirectory) const {
    return call::mkdir(keep(), 0700).ok() && (!flushTheNewDirectory || flushDirectory()) &&
           writeNewFile(keptCopy(), kOld, true) && flush(keep());
  }
  bool removeKeptCopy() const { return call::unlink(keptCopy()).ok() && flush(keep()); }
};

// A new file in the file's place, or the file written over behind a copy, each with the step
// it takes wrongly, if any.
void replaced(const Steps& s) {
  (void)(s.writeNewFile(s.fresh(), kNew, true) && s.rename() && s.flushDirectory());
}
void replacedUnflushed(const Steps& s) {
  (void)(s.writeNewFile(s.fresh(), kNew, false) && s.rename() && s.flushDirectory());
}
void replacedDirectoryUnflushed(const Steps& s) {
  (void)(s.writeNewFile(s.fresh(), kNew, true) && s.rename());
}
void inPlace(const Steps& s) {
  (void)(s.writeNewFile(s.copy(), kOld, true) && s.flushDirectory() && s.overwrite(true) &&
         s.removeCopy() && s.flushDirectory());
}
void inPlaceCopyNameUnflushed(const Steps& s) {
  (void)(s.writeNewFile(s.copy(), kOld, true) && s.overwrite(true) && s.removeCopy() &&
         s.flushDirectory());
}
void inPlaceCopyContentsUnflushed(const Steps& s) {
  (void)(s.writeNewFile(s.copy(), kOld, false) && s.flushDirectory() && s.overwrite(true) &&
         s.removeCopy() && s.flushDirectory());
}
void inPlaceCopyRemovedBeforeTheFlush(const Steps& s) {
  (void)(s.writeNewFile(s.copy(), kOld, true) && s.flushDirectory() && s.overwrite(false) &&
         s.removeCopy() && s.flushDirectory());
}

void inPlaceCopyInANewDirectory(const Steps& s) {
  (void)(s.copyKept(true) && s.overwrite(true) && s.removeKeptCopy());
}
void inPlaceCopyInANewDirectoryUnflushed(const Steps& s) {
  (void)(s.copyKept(false) && s.overwrite(true) && s.removeKeptCopy());
}

// The next opener's part, made straight on the disk: a whole copy goes back into the file,
// and whatever else the writer left goes.
void recover(const TempDir& dir) {
  for (const char* copy : {"DATA.copy", "keep/DATA.copy"}) {
    if (!dir.exists(copy)) continue;
    if (dir.read(copy) == kOld) dir.write("DATA", kOld);
    std::filesystem::remove(dir / copy);
  }
  std::filesystem::remove(dir / "DATA.new");
  std::filesystem::remove(dir / "keep");
}

struct Found {
  bool orderFault = false;
  bool torn = false;          // some cut left neither the old nor the new contents
  bool finishedLost = false;  // a cut after the end left the old contents
  friend bool operator==(const Found&, const Found&) = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << "order fault " << found.orderFault << ", torn " << found.torn
             << ", finished write lost " << found.finishedLost;
}

Found sweep(void (*writer)(const Steps&)) {
  Found found;
  unsigned calls = 0;
  {
    TempDir dir;
    TempDir stash;
    dir.write("DATA", kOld);
    test::PowerCut watching(stash.path(), std::nullopt, {{dir / "DATA", kOld}});
    writer({dir.path().string()});
    calls = watching.calls();
    found.orderFault = !watching.orderFaults().empty();
  }
  for (unsigned call = 1; call <= calls + 1; ++call) {
    std::size_t unflushed = 0;
    {
      TempDir dir;
      TempDir stash;
      dir.write("DATA", kOld);
      const test::PowerCut cut(stash.path(), call);
      writer({dir.path().string()});
      unflushed = cut.unflushedChanges();
    }
    for (const test::Survival& survival : test::survivalsFor(unflushed)) {
      TempDir dir;
      TempDir stash;
      dir.write("DATA", kOld);
      {
        test::PowerCut cut(stash.path(), call);
        writer({dir.path().string()});
        cut.leaveDisk(survival);
      }
      recover(dir);
      const std::string left = dir.read("DATA");
      if (left != kOld && left != kNew) found.torn = true;
      if (call > calls && left == kOld) found.finishedLost = true;
    }
  }
  return found;
}

TEST(PowerCutModel, FindsEachMissingFlushAndEachStepTakenTooEarly) {
  struct Row {
    const char* writer;
    void (*steps)(const Steps&);
    Found expected;
  };
  const Row rows[] = {
      {"a new file flushed, renamed in, its directory flushed", &replaced, {}},
      {"a new file renamed in unflushed", &replacedUnflushed, {false, true, false}},
      {"a new file renamed in, its directory never flushed",
       &replacedDirectoryUnflushed,
       {false, false, true}},
      {"written over behind a copy flushed whole, removed after the flush", &inPlace, {}},
      {"written over while the copy's name is unflushed",
       &inPlaceCopyNameUnflushed,
       {true, true, false}},
      {"written over while the copy's contents are unflushed",
       &inPlaceCopyContentsUnflushed,
       {true, true, false}},
      {"the copy removed before the new contents are flushed",
       &inPlaceCopyRemovedBeforeTheFlush,
       {true, true, true}},
      {"behind a copy in a new directory, flushed into its parent",
       &inPlaceCopyInANewDirectory,
       {}},
      {"behind a copy in a new directory that its parent may lose",
       &inPlaceCopyInANewDirectoryUnflushed,
       {true, true, false}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(sweep(row.steps), row.expected) << row.writer;
  }
}

}  // namespace
}  // namespace qzx::host
