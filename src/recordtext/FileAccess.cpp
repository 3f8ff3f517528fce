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
#include "rewrite/DataFileRewrite.h"
#include "rewrite/HostFile.h"
#include "rewrite/RollbackFormat.h"

namespace qzx {
namespace {

// Where a file being written will stand: its directory and its name there. Two files that
// do not exist yet are the same file by this alone.
struct Place {
  host::FileIdentity directory;
  std::string fileName;
  friend bool operator==(const Place&, const Place&) = default;
};

// The bytes of a held file kept for the passes after the first: the whole of the largest data
// file, and a bounded amount however large a hostile file is.
constexpr std::size_t kMostBytesKept = host::kLargestDataFile;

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

// The record of one open file. A file open for writing keeps its old contents until a
// successful close: its bytes go to its rewrite (DataFileRewrite.h), committed only at the
// close.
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
  std::unique_ptr<host::DataFileRewrite> output;  // Output
  NewContentsCheck check;                         // Output: the check at the close, if any
  std::vector<Byte> newContents;                  // Output, with a check: every byte handed over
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

// The rewrite's own calls, which hold the new contents (and the old ones of a file written
// in place) in memory: no room for them ends the run.
template <typename Call>
host::HostErrorClass withMemory(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    raiseError(error::OutOfMemory);
  }
}

void startRewrite(FileBlock& block, const host::WriteTarget& target) {
  try {
    block.output = std::make_unique<host::DataFileRewrite>();
  } catch (const std::bad_alloc&) {
    raiseError(error::OutOfMemory);
  }
  const host::HeldFile* held = block.held != nullptr ? &block.held->file : nullptr;
  raiseIfFailed(FileStep::Creation, withMemory([&] { return block.output->create(target, held); }));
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
  startRewrite(block, found.target);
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

void keepNewContents(FileBlock& block, Bytes bytes) {
  if (!block.check) return;
  try {
    block.newContents.insert(block.newContents.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    raiseError(error::OutOfMemory);
  }
}

// What the host wrote, or the failure. Waiting bytes stay in the buffer on a failure.
host::HostErrorClass writeOut(FileBlock& block) {
  if (block.waiting == 0) return host::HostErrorClass::None;
  const Bytes waiting{block.buffer.data(), block.waiting};
  const host::HostErrorClass failure = withMemory([&] { return block.output->write(waiting); });
  if (failure == host::HostErrorClass::None) {
    keepNewContents(block, waiting);
    block.waiting = 0;
  }
  return failure;
}

}  // namespace

// The new contents held as the bytes a later pass over a held file takes, all of them read.
struct NewContents::Held {
  Hold hold;
};

namespace {

// The check reads the new contents under the file's number, which the file being written has
// left by now; whatever way it ends, they are closed again before they go.
bool passesCheck(FileBlock& block) {
  NewContents::Held held;
  held.hold.bytesKept = std::move(block.newContents);
  held.hold.bytesRead = held.hold.bytesKept.size();
  held.hold.readToEnd = true;
  struct ClosedAfterwards {
    Integer fileNumber;
    ~ClosedAfterwards() { takeOut(fileNumber).reset(); }
  } closedAfterwards{block.fileNumber};
  // A refusal is reported at the close, not at the check's last read.
  const CallPlace closing = call_site::lastNoted;
  const bool passed = block.check(NewContents{block.fileNumber, held});
  noteCallSite(closing);
  return passed;
}

// The steps of a successful close, in order; the first failure is the error raised.
FailureCode closeOutput(FileBlock& block) {
  if (const auto failure = writeOut(block); failure != host::HostErrorClass::None) {
    return fileError(FileStep::Transfer, failure);
  }
  if (block.check && !passesCheck(block)) return error::FieldCannotBeWritten;
  if (block.output->seekToEnd() != host::HostErrorClass::None) return error::BadRecordNumber;
  const auto failure = withMemory([&] { return block.output->commit(); });
  if (block.output->state() == host::DataFileRewrite::State::Committed) {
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

void checkAtClose(Integer fileNumber, NewContentsCheck check) {
  blockInMode(fileNumber, OpenMode::Output).check = std::move(check);
}

void NewContents::openForReading(const std::source_location& where) const {
  noteCallSiteAndEndRunIfSignalled(where);
  if (openBlock(fileNumber_) != nullptr) raiseError(error::FileAlreadyOpen);
  std::unique_ptr<FileBlock> block = makeBlock(fileNumber_, OpenMode::Input);
  block->held = &held_->hold;
  block->file = &held_->hold.file;
  block->moreData = true;
  addOpen(std::move(block));
}

void setUpFileAccess() { fillEndSlot(EndSlot::CloseFiles, &closeEveryFile); }

}  // namespace qzx
