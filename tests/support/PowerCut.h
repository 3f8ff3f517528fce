#pragma once
// A simulated power cut, in the manner of the crash-test file systems of embedded databases:
// a table of file calls put in place of the active one (the host's, or a test's own such as
// the fault plan, which must then be in place first) that passes every call on to it, and so
// to the real file system, records what each one changed on the disk and what has been
// flushed since, and at a chosen call cuts the power. From there on no call reaches the disk
// (each answers EIO; a close still releases its descriptor), and once the run has ended,
// leaveDisk() turns the real files into what a disk could hold after that cut: everything
// flushed, and of what was not, only the changes that the given Survival keeps.
//
// The disk, as modelled (the strictest of the common Linux file systems, with no ordering
// that any one of them promises beyond these):
// - A file's contents and length are on the disk only once the file is flushed (fsync of any
//   descriptor of it). Until then each of its writes may reach the disk or not, sector by
//   sector (512 bytes of the file), in any order; a length change (a write past the end, a
//   cut) may reach it or not, apart from the sectors: a longer file shows zeros where its new
//   sectors did not arrive, and what a sector put past an end that did not move is lost.
// - A directory entry made or removed (a create, a link of an unnamed file, a rename, an
//   unlink, a new directory) is on the disk only once that directory is flushed, both
//   directories for a rename. Flushing a file never carries its entry along. Unflushed
//   entries of one directory reach the disk in the order they were made (a journal's order):
//   an entry survives only where every earlier unflushed entry of its directory does.
// - A new directory's own entry belongs to its parent: lost, it takes all it holds with it.
// - The file's other metadata (mode, owner, access lists, extended attributes) is kept as
//   the calls left it: the program's files take theirs before their contents are flushed.
//
// The files keep their inodes through the cut: a file's contents are set back through a
// descriptor of the harness's own, and a removed name is put back from a link that the
// harness made to the file (in a stash directory of its own, on the same file system) just
// before the removal, so that the next run finds the very file with the links it had. While
// the run goes on, a file whose last name it removed still counts that one link.
//
// The harness also watches the order in which the data files' promise reaches the disk:
// before the first byte of a watched file is changed, a file made by this run that holds its
// old contents must be on the disk (its contents and its entry); and when such a file is
// removed, the watched file's contents must be on the disk as the run left them.
// orderFaults() lists what broke that order.
//
// One harness at a time, on the main routine; not for a file system that the harness cannot
// link in (the stash must be on the data files' file system).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/FileCalls.h"

namespace qzx::test {

inline constexpr std::uint64_t kSectorSize = 512;
// The sector asked about for what is not a written sector: an entry, a cut, a write's new
// length.
inline constexpr std::uint64_t kWholeChange = ~std::uint64_t{0};

// Which unflushed changes outlive the cut: asked once per change (numbered in the order the
// calls made them) and sector of the file (or kWholeChange), it says whether that part
// reached the disk.
struct Survival {
  std::string name;
  std::function<bool(std::size_t change, std::uint64_t sector)> keeps;
};

// A bounded but telling set of survivals for a cut that left `unflushed` changes: none, all,
// each prefix (write-back in order), each suffix (the later changes only), alternate sectors,
// the written sectors without the entries and cuts and the other way round, and seeded random
// ones.
std::vector<Survival> survivalsFor(std::size_t unflushed);

// A file whose promise the harness watches, with the contents it has before the run.
struct WatchedFile {
  std::filesystem::path path;
  std::string oldContents;
};

// A place to cut the power: before that call (calls() + 1 for after the run's end), with
// the disk as it then is.
struct CutPoint {
  unsigned call = 0;
  std::size_t unflushed = 0;  // changes not yet flushed
};

class PowerCut {
 public:
  // cutAt: the number of the call (1 for the first) at which the power goes; none: it stays
  // on. The stash directory must be empty, on the watched files' file system.
  PowerCut(std::filesystem::path stash, std::optional<unsigned> cutAt,
           std::vector<WatchedFile> watched = {});
  ~PowerCut();  // the table it replaced is put back
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // The calls that reached the table (the cut one included), and whether the power went.
  unsigned calls() const;
  bool powerWent() const;
  // How many changes and flushes the disk had seen at the cut: two cuts with the same count
  // leave the same disk.
  unsigned diskEvents() const;
  std::size_t unflushedChanges() const;
  // Of a run that went on to its end: each call before which a cut leaves a disk that no
  // earlier cut leaves (a call that changed nothing on the disk leaves the same one as the
  // call before it), and the end.
  std::vector<CutPoint> distinctCuts() const;

  // After the run has ended and closed what it had open: the real files become what the cut
  // leaves, with the stash emptied. Once; the table stays in place, passing nothing on.
  void leaveDisk(const Survival& survival);

  // Every change and flush the disk saw, in words, the files numbered in the order they
  // first appear: what two runs that change the disk alike have in common.
  std::vector<std::string> changesMade() const;

  // Each in words: what was changed before what had to be on the disk first.
  const std::vector<std::string>& orderFaults() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  host::FileCalls table_;
  const host::FileCalls* replaced_;
};

}  // namespace qzx::test
