#include "recordtext/FileAccess.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "recordtext/BlockRefill.h"
#include "recordtext/FileErrors.h"
#include "recordtext/FileName.h"
#include "rewrite/HostFile.h"
#include "rewrite/InPlaceRewrite.h"
#include "rewrite/ReplacementFile.h"

namespace qzx {
namespace {

// Where a file being written will stand: its directory and its name there. Two files that
// do not exist yet are the same file by this alone.
struct Place {
  host::FileIdentity directory;
  std::string fileName;
  friend bool operator==(const Place&, const Place&) = default;
};

// The bytes of a held file kept for the passes after the first: far more than any data
// file, and a bounded amount however large a hostile file is.
constexpr std::size_t kMostBytesKept = 64 * 1024;

// A data file held from its first open to the end of its rewrite (or to the end of the
// run): locked against every other run, and read only once. Every pass over it takes the
// bytes that an earlier pass read, and reads on from where that pass stopped, so that all
// passes of a run see the same file and the same bytes. Past the bytes kept, a later pass
// reads the held file again at its offset.
struct Hold {
  std::string path;  // as first opened
  host::HeldFile file;
  std::vector<Byte> bytesKept;  // the first bytes read, up to kMostBytesKept
  std::size_t bytesRead = 0;    // through the descriptor, in order
  bool readToEnd = false;
};

// The new contents of a file on their way in: through a replacement beside the old file,
// or written over it in place. Destroying one before its commit leaves the old contents.
class Rewrite {
 public:
  virtual ~Rewrite() = default;
  virtual host::HostErrorClass write(Bytes bytes) = 0;
  virtual host::HostErrorClass seekToEnd() = 0;
  virtual host::HostErrorClass commit() = 0;
  virtual bool committed() const = 0;
};

template <typename Mechanism>
class RewriteBy final : public Rewrite {
 public:
  host::HostErrorClass write(Bytes bytes) override { return mechanism.write(bytes); }
  host::HostErrorClass seekToEnd() override { return mechanism.seekToEnd(); }
  host::HostErrorClass commit() override { return mechanism.commit(); }
  bool committed() const override { return mechanism.state() == Mechanism::State::Committed; }

  Mechanism mechanism;
};

// The record of one open file. A file open for writing keeps its old contents until a
// successful close: its bytes go to a replacement, which then takes the old file's place,
// or, where a replacement cannot keep the file what it is, over the old bytes in place with
// a rollback copy, committed only at the close.
// Reading moves the position of its BlockView, which read cursors walk in place; writing
// fills its WriteView, as write cursors do.
struct FileBlock : BlockView, WriteView {
  FileBlock(Integer number, OpenMode openMode) : fileNumber(number), mode(openMode) {
    next = buffer.data();
    end = buffer.data();
    blockStart = buffer.data();
    start = buffer.data();
  }

  Integer fileNumber;
  OpenMode mode;
  Hold* held = nullptr;             // Input: the file read; Output: the file replaced, if it exists
  std::unique_ptr<Rewrite> output;  // Output
  host::ReplacementFile* replacement = nullptr;  // Output: the rewrite, while a replacement
  std::vector<Byte> bytesOut;                    // Output: every byte written, while a replacement
  host::WriteTarget target;                      // Output: where the new contents go
  // The buffer with the room behind it (kBlockLoadPadding), which nothing writes.
  std::array<Byte, kFileBufferSize + kBlockLoadPadding> paddedBuffer{};
  std::span<Byte, kFileBufferSize> buffer{paddedBuffer.data(), kFileBufferSize};
  // The same-file test for writing: the file read or replaced, and where a new file goes.
  std::optional<host::FileIdentity> identity;
  std::optional<Place> place;
};

// Main routine only. The open files in the order they were opened, and beside them each
// one under its number: every byte read or put out looks its file up, so the look-up is
// one index.
std::vector<std::unique_ptr<FileBlock>> openFiles;
std::array<FileBlock*, kHighestFileNumber + 1> blockOfNumber{};
// Main routine only: every file held, in the order first held.
std::vector<std::unique_ptr<Hold>> holds;
// Main routine only: the entry each name found at its first open in the run, in any letter
// case. Later opens of the name take the same entry, so that a file that appears under
// another case-variant in the meantime is never the one read or replaced.
std::map<std::string, std::string> namesFound;

auto findOpen(Integer fileNumber) {
  return std::find_if(openFiles.begin(), openFiles.end(),
                      [&](const auto& block) { return block->fileNumber == fileNumber; });
}

FileBlock* openBlock(Integer fileNumber) {
  if (fileNumber < kLowestFileNumber || fileNumber > kHighestFileNumber) return nullptr;
  return blockOfNumber[static_cast<std::size_t>(fileNumber)];
}

// What the statements' table shows under a file number: as for the index, always together.
void noteInTable(Integer fileNumber, ReadCursor forReading, OutputFile forWriting) {
  const auto index = static_cast<std::size_t>(fileNumber);
  open_file_table::forReading[index] = forReading;
  open_file_table::forWriting[index] = forWriting;
}

void addOpen(std::unique_ptr<FileBlock> block) {
  const Integer fileNumber = block->fileNumber;
  const OpenMode mode = block->mode;
  blockOfNumber[static_cast<std::size_t>(fileNumber)] = block.get();
  openFiles.push_back(std::move(block));
  if (mode == OpenMode::Input) {
    noteInTable(fileNumber, readCursor(fileNumber), {FileFound::OpenForReading, {}});
  } else {
    noteInTable(fileNumber, {}, {FileFound::OpenForWriting, writeCursor(fileNumber)});
  }
}

// After the blocks: the blocks point into the holds.
void releaseEveryFile() {
  blockOfNumber.fill(nullptr);
  open_file_table::forReading.fill({});
  open_file_table::forWriting.fill({});
  openFiles.clear();
  holds.clear();
  namesFound.clear();
}

// Its rewrite is over (or it is no longer needed): the lock goes with the descriptor. Its
// close can lose nothing, since nothing was written through it. A file still being read
// under another number stays held until the end of the run.
void releaseHold(const Hold* hold) {
  if (std::any_of(openFiles.begin(), openFiles.end(),
                  [&](const auto& block) { return block->held == hold; })) {
    return;
  }
  std::erase_if(holds, [&](const auto& held) { return held.get() == hold; });
}

Hold* heldByPath(const std::string& path) {
  const auto found = std::find_if(holds.begin(), holds.end(),
                                  [&](const auto& held) { return held->path == path; });
  return found == holds.end() ? nullptr : found->get();
}

Hold* heldByIdentity(const host::FileIdentity& identity) {
  const auto found = std::find_if(holds.begin(), holds.end(), [&](const auto& held) {
    return held->file.identity() == identity;
  });
  return found == holds.end() ? nullptr : found->get();
}

FileBlock& blockInMode(Integer fileNumber, [[maybe_unused]] OpenMode mode) {
  FileBlock* block = openBlock(fileNumber);
  assert(block && block->mode == mode && "the record text statements check the file first");
  return *block;
}

std::unique_ptr<FileBlock> takeOut(Integer fileNumber) {
  const auto found = findOpen(fileNumber);
  if (found == openFiles.end()) return nullptr;
  std::unique_ptr<FileBlock> block = std::move(*found);
  openFiles.erase(found);
  blockOfNumber[static_cast<std::size_t>(fileNumber)] = nullptr;
  noteInTable(fileNumber, {}, {});
  return block;
}

std::unique_ptr<FileBlock> makeBlock(Integer fileNumber, OpenMode mode) {
  try {
    return std::make_unique<FileBlock>(fileNumber, mode);
  } catch (const std::bad_alloc&) {
    raiseError(error::OutOfMemory);
  }
}

bool sameFileOpen(const host::WriteTarget& target) {
  const Place place{target.directoryIdentity, target.fileName};
  return std::any_of(openFiles.begin(), openFiles.end(), [&](const auto& block) {
    return (target.exists && block->identity == host::identityOf(target.facts)) ||
           block->place == place;
  });
}

const std::string& fileFoundBy(const std::string& path) {
  auto found = namesFound.find(path);
  if (found == namesFound.end()) found = namesFound.emplace(path, fileInAnyCase(path)).first;
  return found->second;
}

// A host call's failure ends the run with the numbered error of the step it met.
void raiseIfFailed(FileStep step, host::HostErrorClass failure) {
  if (failure != host::HostErrorClass::None) raiseError(fileError(step, failure));
}

Hold& newHold(const std::string& path, host::HeldFile::Purpose purpose, FileStep step) {
  auto hold = std::make_unique<Hold>();
  hold->path = path;
  raiseIfFailed(step, hold->file.open(path, purpose));
  holds.push_back(std::move(hold));
  return *holds.back();
}

// A file already held under another name is the same hold (its lock is this run's).
Hold& holdForReading(const std::string& path) {
  if (Hold* held = heldByPath(path)) return *held;
  if (!holds.empty()) {
    if (const auto identity = host::identityAt(path)) {
      if (Hold* held = heldByIdentity(*identity)) return *held;
    }
  }
  return newHold(path, host::HeldFile::Purpose::Reading, FileStep::OpenForReading);
}

// The file to be replaced, held; a file held since it was read must be as it was read.
Hold& holdForWriting(host::WriteTarget& target) {
  Hold* held = heldByIdentity(host::identityOf(target.facts));
  if (held == nullptr) {
    held = &newHold(target.path, host::HeldFile::Purpose::Writing, FileStep::OpenForWriting);
  }
  if (!host::sameVersion(target.facts, held->file.facts())) {
    raiseError(fileError(FileStep::OpenForWriting, host::HostErrorClass::SharingViolation));
  }
  target.facts = held->file.facts();
  return *held;
}

void openForReading(FileBlock& block, const std::string& path) {
  block.held = &holdForReading(path);
  block.file = &block.held->file;
  block.identity = block.held->file.identity();
  block.moreData = true;
}

// A name this run read must still lead to the file it read.
void checkNameStillHeld(const std::string& path, const host::WriteTarget& target) {
  const Hold* held = heldByPath(path);
  if (held == nullptr) return;
  if (!target.exists || host::identityOf(target.facts) != held->file.identity()) {
    raiseError(fileError(FileStep::OpenForWriting, host::HostErrorClass::SharingViolation));
  }
}

// What a replacement's making or writing met that writing in place may still get past: a
// directory that takes no new file, no room for a second copy, a read-only place for it.
bool placeRefused(host::HostErrorClass failure) {
  using host::HostErrorClass;
  return failure == HostErrorClass::AccessDenied || failure == HostErrorClass::NoDirectoryEntry ||
         failure == HostErrorClass::DiskFull || failure == HostErrorClass::WriteProtected;
}

// The old contents whole, as the in-place rewrite needs them to put them back.
std::vector<Byte> oldContentsOf(Hold& held) {
  std::vector<Byte> old;
  std::array<Byte, kFileBufferSize> block{};
  for (;;) {
    const host::Transfer got = held.file.readAt(block, old.size());
    raiseIfFailed(FileStep::Creation, got.error);
    if (got.count == 0) return old;
    try {
      old.insert(old.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.count));
    } catch (const std::bad_alloc&) {
      raiseError(error::OutOfMemory);
    }
  }
}

// The in-place path: the replacement (if any) goes first, so that its room is free again.
// It is taken only behind a rollback copy, so that a crash in the middle is healed by the
// next run; where no place takes a copy, the refusal that led here is the answer, and the
// file keeps its old contents.
host::HostErrorClass rewriteInPlace(FileBlock& block, host::HostErrorClass refusal) {
  block.output.reset();
  block.replacement = nullptr;
  if (const auto changed = host::checkStillHeld(block.target.path, block.held->file.facts());
      changed != host::HostErrorClass::None) {
    return changed;
  }
  const std::vector<Byte> old = oldContentsOf(*block.held);
  auto inPlace = std::make_unique<RewriteBy<host::InPlaceRewrite>>();
  const host::HostErrorClass failure =
      inPlace->mechanism.create(block.target, block.held->file.facts(), old);
  if (failure != host::HostErrorClass::None) return failure;
  if (inPlace->mechanism.rollbackCopyPath().empty()) return refusal;
  block.output = std::move(inPlace);
  return host::HostErrorClass::None;
}

// A replacement that met a refusal of its place hands what it was given to the in-place path.
host::HostErrorClass switchToInPlace(FileBlock& block, host::HostErrorClass refusal) {
  if (const auto failure = rewriteInPlace(block, refusal); failure != host::HostErrorClass::None) {
    return failure;
  }
  std::vector<Byte> written = std::move(block.bytesOut);
  block.bytesOut.clear();
  return block.output->write(written);
}

bool maySwitch(const FileBlock& block, bool refused) {
  return block.replacement != nullptr && block.held != nullptr && refused;
}

// The bytes a replacement is handed are kept as well (keepWritten), and the new contents
// are mostly about as long as the old: room for as many is asked for at once, so that
// keeping them is one allocation instead of a copy and fresh pages at every small doubling.
// Only asked for: where the memory is not there, they are kept as they come, as before. At
// most a megabyte: past it the doublings cost next to nothing (measured on the write
// benchmark), and an old file far longer than what goes back (megabytes of the NUL bytes
// that reading drops) must not make the run hold memory in step with its size.
void reserveKeptBytes(FileBlock& block) {
  constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 20;
  const std::uint64_t expected =
      std::min(block.held->file.facts().size, kMostReserved) + kFileBufferSize;
  try {
    block.bytesOut.reserve(static_cast<std::size_t>(expected));
  } catch (const std::bad_alloc&) {
    // Nothing reserved: the bytes are kept as they come.
  }
}

// The rename keeps the file what it is only for a file of one link whose owner, group,
// rights and attributes all came across; everywhere else the file is written in place.
void startRewrite(FileBlock& block) {
  // A file that no new file can keep is refused with this where no rollback copy can be made.
  constexpr host::HostErrorClass kIdentityNotKept = host::HostErrorClass::AccessDenied;
  if (block.held != nullptr && block.held->file.facts().links > 1) {
    raiseIfFailed(FileStep::Creation, rewriteInPlace(block, kIdentityNotKept));
    return;
  }
  auto replacement = std::make_unique<RewriteBy<host::ReplacementFile>>();
  block.replacement = &replacement->mechanism;
  block.output = std::move(replacement);
  const host::HostErrorClass failure =
      block.replacement->create(block.target, block.held ? &block.held->file : nullptr);
  if (maySwitch(block, placeRefused(failure))) {
    raiseIfFailed(FileStep::Creation, rewriteInPlace(block, failure));
    return;
  }
  if (failure == host::HostErrorClass::None && block.held != nullptr &&
      !block.replacement->identityKept()) {
    raiseIfFailed(FileStep::Creation, rewriteInPlace(block, kIdentityNotKept));
    return;
  }
  raiseIfFailed(FileStep::Creation, failure);
  if (block.held != nullptr) reserveKeptBytes(block);
}

// The old file is only looked at here; the new contents go in at the close.
void openForWriting(FileBlock& block, const std::string& path) {
  host::FoundTarget found = host::findWriteTarget(path);
  raiseIfFailed(FileStep::OpenForWriting, found.error);
  if (sameFileOpen(found.target)) raiseError(error::FileAlreadyOpen);
  checkNameStillHeld(path, found.target);
  host::HostErrorClass writeRefusal = host::HostErrorClass::None;
  if (found.target.exists && found.target.facts.kind == host::FileKind::Regular) {
    block.held = &holdForWriting(found.target);
    writeRefusal = block.held->file.writeRefusal();
  }
  raiseIfFailed(FileStep::OpenForWriting, host::checkWritable(found.target, writeRefusal));
  block.target = found.target;
  startRewrite(block);
  if (found.target.exists) block.identity = host::identityOf(found.target.facts);
  block.place = Place{found.target.directoryIdentity, found.target.fileName};
}

void keep(Hold& held, std::span<const Byte> got) {
  if (held.bytesKept.size() != held.bytesRead ||
      held.bytesKept.size() + got.size() > kMostBytesKept) {
    return;
  }
  try {
    held.bytesKept.insert(held.bytesKept.end(), got.begin(), got.end());
  } catch (const std::bad_alloc&) {
    raiseError(error::OutOfMemory);
  }
}

// The next bytes of the held file for one pass: those kept, else a new block.
host::Transfer nextBlock(Hold& held, std::size_t offset, std::span<Byte> into) {
  if (offset < held.bytesKept.size()) {
    const std::size_t count = std::min(into.size(), held.bytesKept.size() - offset);
    std::copy_n(held.bytesKept.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return {count, host::HostErrorClass::None};
  }
  if (offset < held.bytesRead) return held.file.readAt(into, offset);
  if (held.readToEnd) return {0, host::HostErrorClass::None};
  const host::Transfer got = held.file.read(into);
  if (got.error != host::HostErrorClass::None) return got;
  if (got.count == 0) held.readToEnd = true;
  keep(held, into.first(got.count));
  held.bytesRead += got.count;
  return got;
}

void keepWritten(FileBlock& block, Bytes bytes) {
  if (block.replacement == nullptr || block.held == nullptr) return;
  try {
    block.bytesOut.insert(block.bytesOut.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    raiseError(error::OutOfMemory);
  }
}

// What the host wrote, or the failure. Waiting bytes stay in the buffer on a failure. A
// replacement that finds no room hands over to the in-place path, which takes the bytes.
host::HostErrorClass writeOut(FileBlock& block) {
  if (block.waiting == 0) return host::HostErrorClass::None;
  const Bytes waiting{block.buffer.data(), block.waiting};
  host::HostErrorClass failure = block.output->write(waiting);
  if (maySwitch(block, failure == host::HostErrorClass::DiskFull)) {
    failure = switchToInPlace(block, failure);
    if (failure == host::HostErrorClass::None) failure = block.output->write(waiting);
  } else if (failure == host::HostErrorClass::None) {
    keepWritten(block, waiting);
  }
  if (failure == host::HostErrorClass::None) block.waiting = 0;
  return failure;
}

// The replacement's commit, or, where its flush found no room or its rename was refused by
// the place, the same contents written in place.
host::HostErrorClass commitOutput(FileBlock& block) {
  const host::HostErrorClass failure = block.output->commit();
  const bool switchable =
      maySwitch(block, failure == host::HostErrorClass::DiskFull ||
                           (block.replacement != nullptr && block.replacement->renameRefused()));
  if (block.output->committed() || !switchable) return failure;
  if (const auto switched = switchToInPlace(block, failure);
      switched != host::HostErrorClass::None) {
    return switched;
  }
  if (block.output->seekToEnd() != host::HostErrorClass::None) return failure;
  return block.output->commit();
}

// The steps of a successful close, in order; the first failure is the error raised.
FailureCode closeOutput(FileBlock& block) {
  if (const auto failure = writeOut(block); failure != host::HostErrorClass::None) {
    return fileError(FileStep::Transfer, failure);
  }
  if (block.output->seekToEnd() != host::HostErrorClass::None) return error::BadRecordNumber;
  const auto failure = commitOutput(block);
  if (block.output->committed()) {
    releaseHold(block.held);
    block.held = nullptr;
  }
  return failure == host::HostErrorClass::None ? 0 : fileError(FileStep::Transfer, failure);
}

// A file read stays held for the rest of the run: its bytes may be read again, and it may
// be replaced next.
FailureCode closeBlock(FileBlock& block) {
  if (block.mode == OpenMode::Output) return closeOutput(block);
  return 0;
}

// At a normal end: the files that were read and not replaced, closed in order.
void closeEveryHold() {
  while (!holds.empty()) {
    const host::HostErrorClass failure = holds.front()->file.close();
    holds.erase(holds.begin());
    raiseIfFailed(FileStep::Transfer, failure);
  }
}

// The file is released before its error is raised: the number is free, and a file being
// written has left the old one as it was.
void closeAndRelease(Integer fileNumber) {
  std::unique_ptr<FileBlock> block = takeOut(fileNumber);
  if (!block) return;
  const FailureCode failure = closeBlock(*block);
  block.reset();
  if (failure != 0) raiseError(failure);
}

// The end-of-run action. After a failure nothing that was being written may replace an old
// file, so every file is released without a close: new files are removed, old ones stay.
// At a normal end each is closed in order; a failure in one of them discards the rest.
void closeEveryFile() {
  struct DiscardTheRest {
    ~DiscardTheRest() { releaseEveryFile(); }
  } discardTheRest;
  if (currentFailureCode() != 0) return;
  while (!openFiles.empty()) closeAndRelease(openFiles.front()->fileNumber);
  closeEveryHold();
}

// Makes room for the next byte: a full buffer is written out first.
void makeRoom(Integer fileNumber, FileBlock& block) {
  if (block.waiting < kFileBufferSize) return;
  const host::HostErrorClass failure = writeOut(block);
  // Fewer bytes written than asked, a full disk: the file is closed and released first.
  // Any other failure leaves the file open for the end of the run.
  if (failure == host::HostErrorClass::DiskFull) takeOut(fileNumber).reset();
  raiseIfFailed(FileStep::Transfer, failure);
}

// The bytes that overrun the buffer's room: each full buffer is written out as the next
// byte comes.
void putThroughFullBuffers(Integer fileNumber, FileBlock& block, Bytes bytes) {
  while (!bytes.empty()) {
    makeRoom(fileNumber, block);
    const std::size_t count = std::min(bytes.size(), kFileBufferSize - block.waiting);
    std::copy_n(bytes.data(), count, block.buffer.data() + block.waiting);
    block.waiting += count;
    bytes = bytes.subspan(count);
  }
}

// Where the next blocks of a file being read are plain reads of the held file, as nextBlock
// reads them: from the end of the bytes kept, where they can no longer grow (else the
// stretch is empty), to the end of those read. None after a Ctrl-Z or the end of the file.
void notePlainReads(FileBlock& block, bool goesOn) {
  const Hold& held = *block.held;
  block.plainReadsFrom = held.bytesKept.size();
  block.plainReadsEnd = goesOn ? held.bytesRead : 0;
}

// The next block of a file open for reading, once the bytes handed out are used up;
// false at the end of the file, which is sticky.
bool refillBlock(FileBlock& block) {
  assert(block.next == block.end && "only when the block's bytes are used up");
  // A field may run over many blocks (a damaged file, megabytes of NUL bytes): each block
  // is a stopping point, as each statement is.
  endRunIfSignalled();
  if (!block.moreData) return false;
  // Stopped at a Ctrl-Z: it stays where it is, and nothing after it is read.
  if (block.end < block.buffer.data() + block.fillCount) {
    block.moreData = false;
    return false;
  }
  const host::Transfer got = nextBlock(*block.held, block.readOffset, block.buffer);
  raiseIfFailed(FileStep::Transfer, got.error);
  const bool more = block_refill::handOut(block, got.count);
  notePlainReads(block, more && block.end == block.buffer.data() + got.count);
  return more;
}

}  // namespace

void openFile(const String& name, Integer fileNumber, OpenMode mode,
              const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  const FileName resolved = resolveFileName(name);
  if (fileNumber < kLowestFileNumber || fileNumber > kHighestFileNumber) {
    raiseError(error::BadFileNameOrNumber);
  }
  if (openBlock(fileNumber) != nullptr) raiseError(error::FileAlreadyOpen);
  if (resolved.device) raiseError(error::DeviceUnavailable);
  std::unique_ptr<FileBlock> block = makeBlock(fileNumber, mode);
  const std::string path = fileFoundBy(resolved.path);
  if (mode == OpenMode::Input) {
    openForReading(*block, path);
  } else {
    openForWriting(*block, path);
  }
  addOpen(std::move(block));
}

ReadCursor readCursor(Integer fileNumber) {
  return ReadCursor{&blockInMode(fileNumber, OpenMode::Input)};
}

bool ReadCursor::refill() { return refillInline(); }

namespace block_refill {

bool refillOtherwise(BlockView& view) { return refillBlock(static_cast<FileBlock&>(view)); }

void raiseReadFailure(host::HostErrorClass failure) {
  raiseError(fileError(FileStep::Transfer, failure));
}

}  // namespace block_refill

std::optional<Byte> readByte(Integer fileNumber) {
  FileBlock& block = blockInMode(fileNumber, OpenMode::Input);
  if (block.next == block.end && !refillBlock(block)) return std::nullopt;
  return *block.next++;
}

void unreadByte(Integer fileNumber) {
  FileBlock& block = blockInMode(fileNumber, OpenMode::Input);
  assert(block.next > block.buffer.data() && "only directly after a readByte that gave a byte");
  --block.next;
}

void putByte(Integer fileNumber, Byte byte) {
  FileBlock& block = blockInMode(fileNumber, OpenMode::Output);
  makeRoom(fileNumber, block);
  block.buffer[block.waiting++] = byte;
}

WriteCursor writeCursor(Integer fileNumber) {
  return WriteCursor{&blockInMode(fileNumber, OpenMode::Output)};
}

void WriteCursor::putPastTheRoom(Bytes bytes) {
  FileBlock& block = static_cast<FileBlock&>(*view_);
  putThroughFullBuffers(block.fileNumber, block, bytes);
}

void closeFile(Integer fileNumber, const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  closeAndRelease(fileNumber);
}

void setUpFileAccess() { fillEndSlot(EndSlot::CloseFiles, &closeEveryFile); }

}  // namespace qzx
