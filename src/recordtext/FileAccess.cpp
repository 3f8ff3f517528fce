#include "recordtext/FileAccess.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <new>
#include <vector>

#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "host/HostFile.h"
#include "host/ReplacementFile.h"
#include "recordtext/FileErrors.h"
#include "recordtext/FileName.h"

namespace qzx {
namespace {

constexpr Integer kLowestFileNumber = 1;
constexpr Integer kHighestFileNumber = 255;
constexpr Byte kCtrlZ = 0x1A;

// Where a file being written will stand: its directory and its name there. Two files that
// do not exist yet are the same file by this alone.
struct Place {
  host::FileIdentity directory;
  std::string fileName;
  friend bool operator==(const Place&, const Place&) = default;
};

// The record of one open file. A file open for writing never touches the old file: its
// bytes go to the replacement, which takes the old file's place at a successful close.
struct FileBlock {
  FileBlock(Integer number, OpenMode openMode) : fileNumber(number), mode(openMode) {}

  Integer fileNumber;
  OpenMode mode;
  host::InputFile input;                          // Input
  std::unique_ptr<host::ReplacementFile> output;  // Output
  std::array<Byte, kFileBufferSize> buffer{};
  std::size_t fillCount = 0;  // reading: valid bytes in the buffer
  std::size_t position = 0;   // reading: the next byte to take; writing: bytes waiting
  bool moreData = false;      // reading: cleared for good at the end of the file
  // The same-file test for writing: the file read or replaced, and where a new file goes.
  std::optional<host::FileIdentity> identity;
  std::optional<Place> place;
};

// Main routine only. The open files in the order they were opened, and beside them each
// one under its number: every byte read or put out looks its file up, so the look-up is
// one index.
std::vector<std::unique_ptr<FileBlock>> openFiles;
std::array<FileBlock*, kHighestFileNumber + 1> blockOfNumber{};

auto findOpen(Integer fileNumber) {
  return std::find_if(openFiles.begin(), openFiles.end(),
                      [&](const auto& block) { return block->fileNumber == fileNumber; });
}

FileBlock* openBlock(Integer fileNumber) {
  if (fileNumber < kLowestFileNumber || fileNumber > kHighestFileNumber) return nullptr;
  return blockOfNumber[static_cast<std::size_t>(fileNumber)];
}

void addOpen(std::unique_ptr<FileBlock> block) {
  blockOfNumber[static_cast<std::size_t>(block->fileNumber)] = block.get();
  openFiles.push_back(std::move(block));
}

void releaseEveryFile() {
  blockOfNumber.fill(nullptr);
  openFiles.clear();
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

void raiseOn(FileStep step, host::HostErrorClass failure) {
  if (failure != host::HostErrorClass::None) raiseError(fileError(step, failure));
}

void openForReading(FileBlock& block, const std::string& path) {
  raiseOn(FileStep::OpenForReading, block.input.open(path));
  block.identity = block.input.identity();
  block.moreData = true;
}

// The old file is only looked at: the new contents go to a new file beside it.
void openForWriting(FileBlock& block, const std::string& path) {
  const host::FoundTarget found = host::findWriteTarget(path);
  raiseOn(FileStep::OpenForWriting, found.error);
  if (sameFileOpen(found.target)) raiseError(error::FileAlreadyOpen);
  raiseOn(FileStep::OpenForWriting, host::checkWritable(found.target));
  block.output = std::make_unique<host::ReplacementFile>();
  raiseOn(FileStep::Creation, block.output->create(found.target));
  if (found.target.exists) block.identity = host::identityOf(found.target.facts);
  block.place = Place{found.target.directoryIdentity, found.target.fileName};
}

// What the host wrote, or the failure. Waiting bytes stay in the buffer on a failure.
host::HostErrorClass writeOut(FileBlock& block) {
  if (block.position == 0) return host::HostErrorClass::None;
  const host::HostErrorClass failure = block.output->write({block.buffer.data(), block.position});
  if (failure == host::HostErrorClass::None) block.position = 0;
  return failure;
}

// The steps of a successful close, in order; the first failure is the error raised.
FailureCode closeOutput(FileBlock& block) {
  if (const auto failure = writeOut(block); failure != host::HostErrorClass::None) {
    return fileError(FileStep::Transfer, failure);
  }
  if (block.output->seekToEnd() != host::HostErrorClass::None) return error::BadRecordNumber;
  if (const auto failure = block.output->commit(); failure != host::HostErrorClass::None) {
    return fileError(FileStep::Transfer, failure);
  }
  return 0;
}

FailureCode closeBlock(FileBlock& block) {
  if (block.mode == OpenMode::Output) return closeOutput(block);
  const host::HostErrorClass failure = block.input.close();
  return failure == host::HostErrorClass::None ? 0 : fileError(FileStep::Transfer, failure);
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
}

}  // namespace

void openFile(const String& name, Integer fileNumber, OpenMode mode,
              const std::source_location& where) {
  noteCallSite(where);
  const FileName resolved = resolveFileName(name);
  if (fileNumber < kLowestFileNumber || fileNumber > kHighestFileNumber) {
    raiseError(error::BadFileNameOrNumber);
  }
  if (openBlock(fileNumber) != nullptr) raiseError(error::FileAlreadyOpen);
  if (resolved.device) raiseError(error::DeviceUnavailable);
  std::unique_ptr<FileBlock> block = makeBlock(fileNumber, mode);
  const std::string path = fileInAnyCase(resolved.path);
  if (mode == OpenMode::Input) {
    openForReading(*block, path);
  } else {
    openForWriting(*block, path);
  }
  addOpen(std::move(block));
}

std::optional<Byte> readByte(Integer fileNumber) {
  FileBlock& block = blockInMode(fileNumber, OpenMode::Input);
  if (!block.moreData) return std::nullopt;
  if (block.position == block.fillCount) {
    const host::Transfer got = block.input.read(block.buffer);
    raiseOn(FileStep::Transfer, got.error);
    if (got.count == 0) {
      block.moreData = false;
      return std::nullopt;
    }
    block.fillCount = got.count;
    block.position = 0;
  }
  const Byte byte = block.buffer[block.position++];
  if (byte == kCtrlZ) {
    --block.position;  // the Ctrl-Z stays where it is, and nothing after it is read
    block.moreData = false;
    return std::nullopt;
  }
  return byte;
}

void unreadByte(Integer fileNumber) {
  FileBlock& block = blockInMode(fileNumber, OpenMode::Input);
  assert(block.position > 0 && "only directly after a readByte that gave a byte");
  --block.position;
}

void putByte(Integer fileNumber, Byte byte) {
  FileBlock& block = blockInMode(fileNumber, OpenMode::Output);
  if (block.position == kFileBufferSize) {
    const host::HostErrorClass failure = writeOut(block);
    // Fewer bytes written than asked, a full disk: the file is closed and released first.
    // Any other failure leaves the file open for the end of the run.
    if (failure == host::HostErrorClass::DiskFull) takeOut(fileNumber).reset();
    raiseOn(FileStep::Transfer, failure);
  }
  block.buffer[block.position++] = byte;
}

void closeFile(Integer fileNumber, const std::source_location& where) {
  noteCallSite(where);
  closeAndRelease(fileNumber);
}

std::optional<FileState> fileState(Integer fileNumber) {
  const FileBlock* block = openBlock(fileNumber);
  if (block == nullptr) return std::nullopt;
  return FileState{block->mode, block->moreData};
}

void setUpFileAccess() { fillEndSlot(EndSlot::CloseFiles, &closeEveryFile); }

void discardOpenFiles() { releaseEveryFile(); }

}  // namespace qzx
