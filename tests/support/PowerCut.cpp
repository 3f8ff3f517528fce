#include "support/PowerCut.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qzx::test {

using host::CallResult;
using host::FileCalls;
using host::OpenFlags;

namespace {

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const Identity&) const = default;
};

enum class Kind { Write, Cut, Create, Link, Unlink, Rename, MakeDirectory };

bool isEntry(Kind kind) { return kind != Kind::Write && kind != Kind::Cut; }

// One change the run made to the disk, in the order of the calls.
struct Change {
  Kind kind;
  Identity file;                      // written, cut, named, removed or moved
  std::uint64_t offset = 0;           // Write
  std::string bytes;                  // Write
  std::uint64_t length = 0;           // Cut
  std::string path;                   // the entry made or removed; a rename's old name
  std::string to;                     // a rename's new name
  std::string stash;                  // a link to the file that a removal or a rename took away
  std::vector<Identity> directories;  // an entry's directories not yet flushed since
  bool flushed = false;
};

Change aWrite(std::uint64_t offset, std::string bytes) {
  Change change{};
  change.kind = Kind::Write;
  change.offset = offset;
  change.bytes = std::move(bytes);
  return change;
}

Change aCut(std::uint64_t length) {
  Change change{};
  change.kind = Kind::Cut;
  change.length = length;
  return change;
}

Change anEntry(Kind kind, Identity file, std::string path, std::string to = {},
               std::string stash = {}) {
  Change change{};
  change.kind = kind;
  change.file = file;
  change.path = std::move(path);
  change.to = std::move(to);
  change.stash = std::move(stash);
  return change;
}

// A file whose contents the run changed: what is on the disk, and the harness's own
// descriptor of it, through which the cut sets the contents the disk is left with.
struct TrackedFile {
  std::string onDisk;
  int fd = -1;
};

struct Watched {
  WatchedFile file;
  Identity identity;
  bool changed = false;
};

// A step of the harness's own that cannot fail on a disk it can model.
void expectDone(int answer, const char* step, const std::string& path) {
  if (answer != 0) {
    ADD_FAILURE() << "the power cut could not " << step << " " << path << ": errno " << errno;
  }
}

std::string absolutePath(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::string parentOf(const std::string& absolute) {
  return std::filesystem::path(absolute).parent_path().string();
}

std::optional<Identity> identityOfPath(const std::string& path, bool follow) {
  struct stat st {};
  const int answer = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (answer != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

std::optional<Identity> identityOfDescriptor(int fd, bool* directory = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (directory != nullptr) *directory = S_ISDIR(st.st_mode);
  return Identity{st.st_dev, st.st_ino};
}

std::string readWhole(int fd) {
  std::string bytes;
  char buffer[4096];
  for (std::uint64_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
}

// The sectors of a write that reach the disk, and its new length if it reaches it: a file
// that the write made longer is as long as the length says, with zeros where its sectors did
// not arrive; without the length, what a sector put past the old end is not in the file.
void applyWrite(std::string& contents, const Change& change, bool lengthKept,
                const std::function<bool(std::uint64_t sector)>& keeps) {
  const std::uint64_t end = change.offset + change.bytes.size();
  const std::size_t length =
      lengthKept ? std::max<std::size_t>(contents.size(), end) : contents.size();
  if (contents.size() < end) contents.resize(static_cast<std::size_t>(end), '\0');
  for (std::uint64_t at = change.offset; at < end;) {
    const std::uint64_t sector = at / kSectorSize;
    const std::uint64_t upTo = std::min(end, (sector + 1) * kSectorSize);
    if (keeps(sector)) {
      std::copy_n(change.bytes.begin() + static_cast<std::ptrdiff_t>(at - change.offset), upTo - at,
                  contents.begin() + static_cast<std::ptrdiff_t>(at));
    }
    at = upTo;
  }
  contents.resize(length);
}

void applyWhole(std::string& contents, const Change& change) {
  if (change.kind == Kind::Cut) {
    contents.resize(static_cast<std::size_t>(change.length), '\0');
  } else {
    applyWrite(contents, change, true, [](std::uint64_t) { return true; });
  }
}

}  // namespace

struct PowerCut::State {
  std::filesystem::path stash;
  std::optional<unsigned> cutAt;
  unsigned calls = 0;
  bool dead = false;
  unsigned events = 0;
  unsigned eventsAtCut = 0;
  unsigned stashes = 0;
  std::vector<CutPoint> cuts;
  unsigned eventsAtLastCut = 0;
  std::size_t unflushed = 0;
  std::map<Identity, TrackedFile> files;
  std::set<Identity> madeHere;
  std::vector<Change> log;
  std::vector<Watched> watched;
  std::vector<std::string> orderFaults;
  std::vector<std::string> described;
  std::map<Identity, unsigned> fileNumbers;

  std::string fileName(const Identity& identity) {
    const auto number = fileNumbers.emplace(identity, fileNumbers.size() + 1).first->second;
    return "file " + std::to_string(number);
  }

  void describe(const Change& c) {
    static const char* const kNames[] = {"write",  "cut",    "create",       "link",
                                         "unlink", "rename", "new directory"};
    std::string text = std::string(kNames[static_cast<int>(c.kind)]) + " " + fileName(c.file);
    if (c.kind == Kind::Write) {
      text += ": " + std::to_string(c.bytes.size()) + " bytes at " + std::to_string(c.offset);
    }
    if (c.kind == Kind::Cut) text += " to " + std::to_string(c.length);
    described.push_back(text);
  }

  // Counts the call; false once the power is gone, when the call must change nothing.
  bool powered() {
    if (!dead && (cuts.empty() || eventsAtLastCut != events)) {
      cuts.push_back({calls + 1, unflushed});
      eventsAtLastCut = events;
    }
    ++calls;
    if (!dead && cutAt && calls >= *cutAt) {
      dead = true;
      eventsAtCut = events;
    }
    return !dead;
  }

  void record(Change change) {
    ++events;
    ++unflushed;
    describe(change);
    log.push_back(std::move(change));
  }

  // The link that keeps a file whose name is about to go. A directory keeps none: its
  // removal is refused anyway.
  std::string stashLinkOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    const std::string link = (stash / ("removed." + std::to_string(stashes++))).string();
    expectDone(::link(path.c_str(), link.c_str()), "keep a link to", path);
    return link;
  }

  TrackedFile* tracked(int fd) {
    const auto identity = identityOfDescriptor(fd);
    if (!identity) return nullptr;
    auto found = files.find(*identity);
    if (found != files.end()) return &found->second;
    TrackedFile file;
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    file.fd = ::open(entry.c_str(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0) {
      ADD_FAILURE() << "the power cut cannot follow the file of descriptor " << fd;
      return nullptr;
    }
    file.onDisk = readWhole(file.fd);
    return &files.emplace(*identity, std::move(file)).first->second;
  }

  std::string contentsOf(const Identity& identity) const {
    const auto found = files.find(identity);
    return found == files.end() ? std::string{} : readWhole(found->second.fd);
  }

  bool hasUnflushedContents(const Identity& identity) const {
    return std::any_of(log.begin(), log.end(), [&](const Change& c) {
      return !c.flushed && !isEntry(c.kind) && c.file == identity;
    });
  }

  // Whether a name made by this run leads to the file on the disk: the last flushed entry of
  // that name gives it, and no directory on its way is an unflushed new one.
  bool namedOnDisk(const Identity& identity) const {
    std::map<std::string, std::optional<Identity>> names;
    std::vector<std::string> newDirectories;
    for (const Change& c : log) {
      if (!isEntry(c.kind)) continue;
      if (!c.flushed) {
        if (c.kind == Kind::MakeDirectory) newDirectories.push_back(c.path);
        continue;
      }
      switch (c.kind) {
        case Kind::Create:
        case Kind::Link: names[c.path] = c.file; break;
        case Kind::Unlink: names[c.path] = std::nullopt; break;
        case Kind::Rename:
          names[c.path] = std::nullopt;
          names[c.to] = c.file;
          break;
        default: break;
      }
    }
    return std::any_of(names.begin(), names.end(), [&](const auto& name) {
      return name.second == identity &&
             std::none_of(newDirectories.begin(), newDirectories.end(),
                          [&](const auto& dir) { return name.first.starts_with(dir + "/"); });
    });
  }

  // Before the first change of a watched file: a file of this run's holding its old contents
  // must be on the disk, contents and name.
  void checkCopyBefore(const Identity& identity) {
    for (Watched& w : watched) {
      if (w.identity != identity || w.changed) continue;
      w.changed = true;
      const bool copied = std::any_of(files.begin(), files.end(), [&](const auto& file) {
        return file.first != identity && madeHere.count(file.first) != 0 &&
               file.second.onDisk.find(w.file.oldContents) != std::string::npos &&
               namedOnDisk(file.first);
      });
      if (!copied) {
        orderFaults.push_back(w.file.path.filename().string() +
                              ": its first byte was changed while no copy of its old contents "
                              "was on the disk (contents and name)");
      }
    }
  }

  // Before a file of this run's goes that holds a watched file's old contents: the watched
  // file must be on the disk as it now is.
  void checkRemoval(const std::string& path) {
    const auto identity = identityOfPath(path, false);
    if (!identity || madeHere.count(*identity) == 0) return;
    const std::string contents = contentsOf(*identity);
    for (const Watched& w : watched) {
      if (contents.find(w.file.oldContents) == std::string::npos) continue;
      if (hasUnflushedContents(w.identity)) {
        orderFaults.push_back(path + ", the copy of " + w.file.path.filename().string() +
                              ", was removed while the file's contents were not yet on the disk");
      }
    }
  }

  // Taken before the call changes the file, so that what is on the disk is what it held.
  std::optional<Identity> aboutToChange(int fd) {
    const auto identity = identityOfDescriptor(fd);
    if (!identity) return std::nullopt;
    checkCopyBefore(*identity);
    if (tracked(fd) == nullptr) return std::nullopt;
    return identity;
  }

  void contentChanged(const std::optional<Identity>& identity, Change change) {
    if (!identity) return;
    change.file = *identity;
    record(std::move(change));
  }

  void entryChanged(Change change, std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) {
      if (const auto directory = identityOfPath(parentOf(path), true)) {
        if (std::find(change.directories.begin(), change.directories.end(), *directory) ==
            change.directories.end()) {
          change.directories.push_back(*directory);
        }
      }
    }
    record(std::move(change));
  }

  // The removals that stand are made for good, and the harness's descriptors go.
  void releaseAll() {
    for (auto& [identity, file] : files) {
      if (file.fd >= 0) ::close(file.fd);
      file.fd = -1;
    }
    for (Change& c : log) {
      if (!c.stash.empty()) ::unlink(c.stash.c_str());
      c.stash.clear();
    }
  }

  void flushFile(const Identity& identity) {
    const auto found = files.find(identity);
    for (Change& c : log) {
      if (c.flushed || isEntry(c.kind) || c.file != identity) continue;
      if (found != files.end()) applyWhole(found->second.onDisk, c);
      c.flushed = true;
      --unflushed;
    }
  }

  void flushDirectory(const Identity& identity) {
    for (Change& c : log) {
      if (c.flushed || !isEntry(c.kind)) continue;
      std::erase(c.directories, identity);
      c.flushed = c.directories.empty();
      if (c.flushed) --unflushed;
    }
  }
};

namespace {

PowerCut::State* live = nullptr;

// The table the harness took the place of: the host's, or a test's own beneath it.
const FileCalls* beneath = nullptr;

const FileCalls& below() { return *beneath; }

constexpr CallResult kPowerOff{-1, EIO};

template <typename Answer>
Answer powerOff() {
  if constexpr (std::is_same_v<Answer, CallResult>) {
    return kPowerOff;
  } else {
    errno = EIO;
    return -1;
  }
}

// A call that changes nothing on the disk: passed on while the power lasts.
template <auto member, typename... Args>
auto passed(Args... args) {
  using Answer = decltype((below().*member)(args...));
  if (!live->powered()) return powerOff<Answer>();
  return (below().*member)(args...);
}

CallResult openFile(const std::string& path, OpenFlags flags, std::uint32_t mode) {
  if (!live->powered()) return kPowerOff;
  const std::string absolute = absolutePath(path);
  const bool existed = identityOfPath(absolute, false).has_value();
  const CallResult opened = below().open(path, flags, mode);
  if (!opened.ok()) return opened;
  const int fd = static_cast<int>(opened.value);
  const auto identity = identityOfDescriptor(fd);
  if (hasFlag(flags, OpenFlags::UnnamedInDirectory)) {
    live->madeHere.insert(*identity);
  } else if (hasFlag(flags, OpenFlags::Create) && !existed) {
    live->madeHere.insert(*identity);
    live->entryChanged(anEntry(Kind::Create, *identity, absolute), {absolute});
  }
  return opened;
}

CallResult writeSome(int fd, Bytes bytes, std::optional<std::uint64_t> offset) {
  if (!live->powered()) return kPowerOff;
  const auto identity = live->aboutToChange(fd);
  const std::uint64_t at =
      offset ? *offset : static_cast<std::uint64_t>(std::max<off_t>(0, ::lseek(fd, 0, SEEK_CUR)));
  const CallResult written = offset ? below().pwrite(fd, bytes, *offset) : below().write(fd, bytes);
  if (written.ok() && written.value > 0) {
    const auto count = static_cast<std::size_t>(written.value);
    live->contentChanged(
        identity, aWrite(at, std::string(reinterpret_cast<const char*>(bytes.data()), count)));
  }
  return written;
}

CallResult writeFile(int fd, Bytes bytes) { return writeSome(fd, bytes, std::nullopt); }

CallResult writeFileAt(int fd, Bytes bytes, std::uint64_t offset) {
  return writeSome(fd, bytes, offset);
}

CallResult cutFile(int fd, std::uint64_t length) {
  if (!live->powered()) return kPowerOff;
  const auto identity = live->aboutToChange(fd);
  const CallResult cut = below().ftruncate(fd, length);
  if (cut.ok()) live->contentChanged(identity, aCut(length));
  return cut;
}

// The disk is the harness's: a flush is recorded, not made.
CallResult syncFile(int fd) {
  if (!live->powered()) return kPowerOff;
  bool directory = false;
  const auto identity = identityOfDescriptor(fd, &directory);
  if (!identity) return {-1, EBADF};
  ++live->events;
  live->described.push_back((directory ? "flush directory " : "flush ") +
                            live->fileName(*identity));
  if (directory) {
    live->flushDirectory(*identity);
  } else {
    live->flushFile(*identity);
  }
  return {};
}

CallResult renamePath(const std::string& from, const std::string& to) {
  if (!live->powered()) return kPowerOff;
  const std::string source = absolutePath(from);
  const std::string target = absolutePath(to);
  const auto moved = identityOfPath(source, false);
  std::string stash;
  if (identityOfPath(target, false)) {
    live->checkRemoval(target);
    stash = live->stashLinkOf(target);
  }
  const CallResult renamed = below().rename(from, to);
  if (!renamed.ok() || !moved) {
    if (!stash.empty()) ::unlink(stash.c_str());
    return renamed;
  }
  live->entryChanged(anEntry(Kind::Rename, *moved, source, target, stash), {source, target});
  return renamed;
}

CallResult unlinkPath(const std::string& path) {
  if (!live->powered()) return kPowerOff;
  const std::string absolute = absolutePath(path);
  const auto removed = identityOfPath(absolute, false);
  if (removed) live->checkRemoval(absolute);
  const std::string stash = removed ? live->stashLinkOf(absolute) : std::string{};
  const CallResult unlinked = below().unlink(path);
  if (!unlinked.ok()) {
    if (!stash.empty()) ::unlink(stash.c_str());
    return unlinked;
  }
  live->entryChanged(anEntry(Kind::Unlink, *removed, absolute, {}, stash), {absolute});
  return unlinked;
}

CallResult linkFile(int fd, const std::string& newPath) {
  if (!live->powered()) return kPowerOff;
  const CallResult linked = below().linkat(fd, newPath);
  if (!linked.ok()) return linked;
  const std::string absolute = absolutePath(newPath);
  live->entryChanged(anEntry(Kind::Link, *identityOfDescriptor(fd), absolute), {absolute});
  return linked;
}

CallResult makeDirectory(const std::string& path, std::uint32_t mode) {
  if (!live->powered()) return kPowerOff;
  const CallResult made = below().mkdir(path, mode);
  if (!made.ok()) return made;
  const std::string absolute = absolutePath(path);
  live->entryChanged(anEntry(Kind::MakeDirectory, *identityOfPath(absolute, false), absolute),
                     {absolute});
  return made;
}

// The descriptor goes whether the power is on or not: the process still releases it.
CallResult closeFile(int fd) {
  const bool powered = live->powered();
  const CallResult closed = below().close(fd);
  return powered ? closed : kPowerOff;
}

template <auto member, typename Result, typename... Args>
Result uncounted(Args... args) {
  return (below().*member)(args...);
}

using host::FileFacts;
using host::LockKind;
using std::string;
using Names = std::vector<string>;

FileCalls powerCutCalls() {
  // Who the run is passes through as it is; a call added to the table later passes through
  // uncounted, until it has its line here.
  FileCalls calls = below();
  calls.open = openFile;
  calls.read = passed<&FileCalls::read, int, std::span<Byte>>;
  calls.readAt = passed<&FileCalls::readAt, int, std::span<Byte>, std::uint64_t>;
  calls.write = writeFile;
  calls.pwrite = writeFileAt;
  calls.ftruncate = cutFile;
  calls.seekToEnd = passed<&FileCalls::seekToEnd, int>;
  calls.fsync = syncFile;
  calls.stat = passed<&FileCalls::stat, const string&, FileFacts&>;
  calls.lstat = passed<&FileCalls::lstat, const string&, FileFacts&>;
  calls.fstat = passed<&FileCalls::fstat, int, FileFacts&>;
  calls.readlink = passed<&FileCalls::readlink, const string&, string&>;
  calls.fullPath = passed<&FileCalls::fullPath, const string&, string&>;
  calls.rename = renamePath;
  calls.unlink = unlinkPath;
  calls.linkat = linkFile;
  calls.descriptorEntry = uncounted<&FileCalls::descriptorEntry, string, int>;
  calls.mkdir = makeDirectory;
  calls.close = closeFile;
  calls.fchmod = passed<&FileCalls::fchmod, int, std::uint32_t>;
  calls.fchown = passed<&FileCalls::fchown, int, std::uint32_t, std::uint32_t>;
  calls.listDirectory = passed<&FileCalls::listDirectory, const string&, Names&>;
  calls.lock = passed<&FileCalls::lock, int, LockKind>;
  calls.duplicate = passed<&FileCalls::duplicate, int>;
  calls.setReplacementMark = passed<&FileCalls::setReplacementMark, int>;
  calls.readReplacementMark = passed<&FileCalls::readReplacementMark, int>;
  calls.removeReplacementMark = passed<&FileCalls::removeReplacementMark, int>;
  calls.copyPermissions =
      passed<&FileCalls::copyPermissions, const string&, int, const string&, int>;
  calls.copyExtendedAttributes =
      passed<&FileCalls::copyExtendedAttributes, const string&, int, const string&, int>;
  return calls;
}

// An entry that did not reach the disk is taken back, the newest first.
// An entry that did not reach the disk is taken back, the newest first.
void undo(const Change& c) {
  switch (c.kind) {
    case Kind::Create:
    case Kind::Link: expectDone(::unlink(c.path.c_str()), "take back", c.path); break;
    case Kind::MakeDirectory: {
      std::error_code ignored;
      std::filesystem::remove_all(c.path, ignored);
      break;
    }
    case Kind::Unlink:
      expectDone(::rename(c.stash.c_str(), c.path.c_str()), "put back", c.path);
      break;
    case Kind::Rename:
      expectDone(::rename(c.to.c_str(), c.path.c_str()), "move back", c.path);
      if (!c.stash.empty()) expectDone(::rename(c.stash.c_str(), c.to.c_str()), "put back", c.to);
      break;
    case Kind::Write:
    case Kind::Cut: break;
  }
}

}  // namespace

PowerCut::PowerCut(std::filesystem::path stash, std::optional<unsigned> cutAt,
                   std::vector<WatchedFile> watched)
    : state_(std::make_unique<State>()), table_(), replaced_(&host::fileCalls()) {
  assert(live == nullptr && "one power cut at a time");
  state_->stash = std::move(stash);
  state_->cutAt = cutAt;
  for (WatchedFile& file : watched) {
    const auto identity = identityOfPath(file.path.string(), true);
    assert(identity && "a watched file exists");
    state_->watched.push_back({std::move(file), *identity});
  }
  live = state_.get();
  beneath = replaced_;
  table_ = powerCutCalls();
  host::useFileCalls(table_);
}

PowerCut::~PowerCut() {
  host::useFileCalls(*replaced_);
  state_->releaseAll();
  live = nullptr;
  beneath = nullptr;
}

unsigned PowerCut::calls() const { return state_->calls; }
bool PowerCut::powerWent() const { return state_->dead; }
unsigned PowerCut::diskEvents() const {
  return state_->dead ? state_->eventsAtCut : state_->events;
}

std::size_t PowerCut::unflushedChanges() const { return state_->unflushed; }

std::vector<CutPoint> PowerCut::distinctCuts() const {
  assert(!state_->cutAt && "counted on a run that went to its end");
  std::vector<CutPoint> cuts = state_->cuts;
  if (cuts.empty() || state_->eventsAtLastCut != state_->events) {
    cuts.push_back({state_->calls + 1, state_->unflushed});
  }
  return cuts;
}

const std::vector<std::string>& PowerCut::orderFaults() const { return state_->orderFaults; }

std::vector<std::string> PowerCut::changesMade() const { return state_->described; }

// 1. Which unflushed entries survive: those the survival keeps whose directories lost no
//    earlier entry. 2. The others taken back, newest first. 3. Each changed file's contents:
//    what was flushed, and of the unflushed writes and cuts what the survival keeps, in order.
void PowerCut::leaveDisk(const Survival& survival) {
  State& s = *state_;
  s.dead = true;
  std::vector<std::size_t> unflushed;
  for (std::size_t i = 0; i < s.log.size(); ++i) {
    if (!s.log[i].flushed) unflushed.push_back(i);
  }
  std::set<Identity> brokenDirectories;
  std::vector<bool> survives(s.log.size(), true);
  for (std::size_t k = 0; k < unflushed.size(); ++k) {
    Change& c = s.log[unflushed[k]];
    if (!isEntry(c.kind)) continue;
    const bool afterALoss =
        std::any_of(c.directories.begin(), c.directories.end(),
                    [&](const Identity& d) { return brokenDirectories.count(d); });
    survives[unflushed[k]] = !afterALoss && survival.keeps(k, kWholeChange);
    if (!survives[unflushed[k]])
      brokenDirectories.insert(c.directories.begin(), c.directories.end());
  }
  for (auto k = unflushed.size(); k-- > 0;) {
    if (!survives[unflushed[k]]) {
      undo(s.log[unflushed[k]]);
      s.log[unflushed[k]].stash.clear();
    }
  }
  for (auto& [identity, file] : s.files) {
    std::string contents = file.onDisk;
    for (std::size_t k = 0; k < unflushed.size(); ++k) {
      const Change& c = s.log[unflushed[k]];
      if (isEntry(c.kind) || c.file != identity) continue;
      if (c.kind == Kind::Cut) {
        if (survival.keeps(k, kWholeChange))
          contents.resize(static_cast<std::size_t>(c.length), '\0');
      } else {
        applyWrite(contents, c, survival.keeps(k, kWholeChange),
                   [&](std::uint64_t sector) { return survival.keeps(k, sector); });
      }
    }
    [[maybe_unused]] const int cut = ::ftruncate(file.fd, static_cast<off_t>(contents.size()));
    [[maybe_unused]] const ssize_t put = ::pwrite(file.fd, contents.data(), contents.size(), 0);
  }
  s.releaseAll();
}

namespace {

// The same answer for the same seed, change and sector: a splitmix64 of the three.
bool coinFlip(std::uint64_t seed, std::size_t change, std::uint64_t sector) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15u ^ (change + 1) * 0xBF58476D1CE4E5B9u ^
                    (sector + 1) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  x *= 0xD6E8FEB86659FD93u;
  x ^= x >> 32;
  return (x & 1) != 0;
}

}  // namespace

std::vector<Survival> survivalsFor(std::size_t unflushed) {
  if (unflushed == 0)
    return {{"nothing unflushed", [](std::size_t, std::uint64_t) { return true; }}};
  std::vector<Survival> all{
      {"none", [](std::size_t, std::uint64_t) { return false; }},
      {"all", [](std::size_t, std::uint64_t) { return true; }},
  };
  for (std::size_t k = 1; k < unflushed; ++k) {
    all.push_back({"the first " + std::to_string(k),
                   [k](std::size_t change, std::uint64_t) { return change < k; }});
    all.push_back({"all but the first " + std::to_string(k),
                   [k](std::size_t change, std::uint64_t) { return change >= k; }});
  }
  all.push_back({"even sectors and the entries and cuts", [](std::size_t, std::uint64_t sector) {
                   return sector % 2 == 0 || sector == kWholeChange;
                 }});
  all.push_back({"odd sectors only", [](std::size_t, std::uint64_t sector) {
                   return sector % 2 == 1 && sector != kWholeChange;
                 }});
  all.push_back({"the written sectors only",
                 [](std::size_t, std::uint64_t sector) { return sector != kWholeChange; }});
  all.push_back({"the entries and cuts only",
                 [](std::size_t, std::uint64_t sector) { return sector == kWholeChange; }});
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    all.push_back(
        {"random " + std::to_string(seed), [seed](std::size_t change, std::uint64_t sector) {
           return coinFlip(seed, change, sector);
         }});
  }
  return all;
}

}  // namespace qzx::test
