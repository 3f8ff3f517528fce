#pragma once
// Data file access: a named file opened under a file number (1 to 255) for reading or for
// writing, its bytes taken one at a time through a 512-byte buffer or put out into one, and
// closed. Every host failure on these paths becomes a numbered error.
//
// Writing never cuts the old file: the new contents go to a new file beside it, which a
// successful closeFile puts in the old file's place in one step. Where a new file cannot
// keep the file what it is (a second link, an owner, group, ACL entry or attribute the new
// file cannot get, a directory that takes no new file, a mount point, no room for a second
// copy), they are written over the old bytes in place instead, behind a rollback copy, and
// the file is cut to its new length only at the close. Until then, and after any failure,
// the old file holds exactly its old contents.
//
// Every data file is held from its first open to the end of its rewrite (or of the run):
// locked against other runs, read once, and replaced only while the name still leads to
// the very file read, unchanged.
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <span>

#include "failure/SharedTypes.h"
#include "failure/ShortCopy.h"
#include "failure/String.h"

namespace qzx {

enum class OpenMode : Integer { Input = 1, Output = 2 };

inline constexpr std::size_t kFileBufferSize = 512;
// Room behind a read block's 512 bytes that a reader may load but never takes as data.
// Nothing writes it, so its first byte stays a NUL: the stop byte that a number field's
// look runs to without watching the block's end (see isUsualNumberField). The bytes between
// the block's valid end and the room are anything (what an earlier block left there).
inline constexpr std::size_t kBlockLoadPadding = 32;
inline constexpr Integer kLowestFileNumber = 1;
inline constexpr Integer kHighestFileNumber = 255;

void openFile(const String& name, Integer fileNumber, OpenMode mode,
              const std::source_location& where = std::source_location::current());

// The next byte of a file open for reading, or nothing at its end (the physical end or a
// Ctrl-Z, which stays unread; the end is sticky).
std::optional<Byte> readByte(Integer fileNumber);

// Gives back the byte just taken; only directly after a readByte that gave a byte.
void unreadByte(Integer fileNumber);

namespace host {
class HeldFile;
}  // namespace host

template <class Cursor>
struct FoundFile;
class WriteCursor;
using OutputFile = FoundFile<WriteCursor>;

// The read position of a file open for reading, kept in the file's record: the bytes of
// the current block that are handed out end at a Ctrl-Z or at the block's fill.
// Kept as two pointers into the file's 512-byte buffer, so that a reader takes its unread
// bytes with two loads and moves on with one store.
struct BlockView {
  const Byte* next = nullptr;  // the next byte to take; kBlockLoadPadding bytes behind the block
  const Byte* end = nullptr;   // the end of the bytes handed out
  bool moreData = false;       // set at open, cleared for good when the end of the file is met
  // What a refill needs where its reader waits for the block (ReadCursor::refillInline): the
  // buffer, the file held, the bytes of it taken and those in the buffer.
  Byte* blockStart = nullptr;
  host::HeldFile* file = nullptr;
  std::size_t readOffset = 0;
  std::size_t fillCount = 0;
  // The offsets whose block is a plain read of the held file, as file access found them at its
  // last refill: past the bytes kept for later passes, which can no longer grow, and within
  // those an earlier pass read, which only grow. Empty at first, and once a Ctrl-Z or the end
  // of the file is met, so that every other turn is file access's own.
  std::size_t plainReadsFrom = 0;
  std::size_t plainReadsEnd = 0;
};

// The same bytes a block at a time, for a reader that walks them in place for a whole
// statement. A cursor moves the file's own position, so the file is exactly where the
// reader stopped on every way out (an error, the end, a signal); only refill calls into
// file access. unread: the bytes of the current block not yet taken; consume takes the
// first count of them; refill, only when they are used up, reads the next block (one read
// of 512 bytes, as readByte would) and gives false at the end of the file, which is sticky
// as for readByte. A cursor is good while its file stays open.
class ReadCursor {
 public:
  // Behind the unread bytes, however few, the block's room may be loaded (never taken).
  static constexpr std::size_t kLoadPadding = kBlockLoadPadding;

  ReadCursor() = default;

  // Whether the cursor walks a file; a default cursor walks none.
  bool walksFile() const { return view_ != nullptr; }
  // The end of the file was met: no block follows, and nothing is unread.
  bool endMet() const { return !view_->moreData; }

  Bytes unread() const { return {view_->next, static_cast<std::size_t>(view_->end - view_->next)}; }
  void consume(std::size_t count) {
    assert(count <= static_cast<std::size_t>(view_->end - view_->next) &&
           "only bytes that were handed out");
    view_->next += count;
  }
  bool refill();
  // The same, where the next block is a plain read of the file, made right here without a
  // call of file access: every level of calls between the read and its reader costs again as
  // the read returns (see FileCalls.h). For record text's own reader that waits for the block
  // in the same function; defined in BlockRefill.h, which only record text's sources see.
  inline bool refillInline();

 private:
  friend ReadCursor readCursor(Integer fileNumber);
  explicit ReadCursor(BlockView* view) : view_(view) {}

  BlockView* view_ = nullptr;
};

// The cursor of a file open for reading.
ReadCursor readCursor(Integer fileNumber);

// The next byte of a file open for writing: the buffer is written out when it holds 512
// bytes and another byte comes.
void putByte(Integer fileNumber, Byte byte);

// The buffer of a file open for writing, kept in the file's record.
struct WriteView {
  Byte* start = nullptr;    // the file's 512-byte buffer
  std::size_t waiting = 0;  // the bytes in it, not yet written out
};

// The same as putByte for each byte in turn, for a writer that holds the file for a whole
// statement: bytes that fit in the buffer's room go straight in; only the rest calls into file
// access, where the full buffer is written out as the next byte comes, in blocks of exactly 512
// bytes. A cursor is good while its file stays open.
class WriteCursor {
 public:
  WriteCursor() = default;

  void put(Bytes bytes) {
    if (bytes.size() <= kFileBufferSize - view_->waiting) {
      copyBytes(view_->start + view_->waiting, bytes);
      view_->waiting += bytes.size();
      return;
    }
    putPastTheRoom(bytes);
  }

  // The buffer's free room, for a writer that lays out an item in place, writing over as
  // much of the room as it likes; then advance counts the first count bytes as put. A full
  // buffer has no room: it is written out only by a put, as the next byte comes.
  std::span<Byte> room() const {
    return {view_->start + view_->waiting, kFileBufferSize - view_->waiting};
  }
  void advance(std::size_t count) {
    assert(count <= kFileBufferSize - view_->waiting && "only bytes of the room");
    view_->waiting += count;
  }

 private:
  friend WriteCursor writeCursor(Integer fileNumber);
  explicit WriteCursor(WriteView* view) : view_(view) {}
  void putPastTheRoom(Bytes bytes);

  WriteView* view_ = nullptr;
};

// The cursor of a file open for writing.
WriteCursor writeCursor(Integer fileNumber);

enum class FileFound : std::uint8_t { NotOpen, OpenForReading, OpenForWriting };

// What a write statement finds under a file number, in one look-up that hands back only
// registers.
template <class Cursor>
struct FoundFile {
  FileFound found = FileFound::NotOpen;
  Cursor cursor;  // only for a file open the cursor's way
};

// Main routine only. What each file number finds, for the read and for the write
// statements, kept by file access as files open and close: every statement looks its file
// up inline, with one load, and no call. A read statement needs no more than the cursor: a
// number whose cursor walks no file is refused, and only then is it asked why (not open,
// or open for writing), from the table for writing, which tells every number's mode.
namespace open_file_table {
inline std::array<ReadCursor, kHighestFileNumber + 1> forReading{};
inline std::array<OutputFile, kHighestFileNumber + 1> forWriting{};
// A file number outside 1 to 255 is never open.
inline bool withinRange(Integer fileNumber) {
  return fileNumber >= kLowestFileNumber && fileNumber <= kHighestFileNumber;
}
}  // namespace open_file_table

// The cursor of the file open for reading under a number, or one that walks no file. The
// table's first entry (number 0) walks none, so one unsigned test keeps every number outside
// 1 to 255 away from the table.
inline ReadCursor inputCursorOf(Integer fileNumber) {
  const auto index = static_cast<std::uint16_t>(fileNumber);
  if (index > kHighestFileNumber) return {};
  return open_file_table::forReading[index];
}

inline OutputFile outputFile(Integer fileNumber) {
  if (!open_file_table::withinRange(fileNumber)) return {};
  return open_file_table::forWriting[static_cast<std::size_t>(fileNumber)];
}

// A file number that is not open is passed over.
void closeFile(Integer fileNumber,
               const std::source_location& where = std::source_location::current());

// The complete new contents of a file open for writing, at its close and before they take its
// place: the very bytes handed to the host for it. Each openForReading opens them for reading
// under the file's number, from their start, to be read as the file itself will be read
// (closeFile closes them again).
class NewContents {
 public:
  struct Held;  // file access's own
  NewContents(Integer fileNumber, Held& held) : fileNumber_(fileNumber), held_(&held) {}
  void openForReading(const std::source_location& where = std::source_location::current()) const;

 private:
  Integer fileNumber_;
  Held* held_;
};

// Whether new contents are what their writer meant.
using NewContentsCheck = std::function<bool(const NewContents&)>;

// The new contents of a file open for writing are to pass the check at its close before they
// take its place: from here on, every byte handed to the host for it is kept for the check.
// Where they do not pass, they never take the file's place, which keeps its old contents,
// and the run ends with error 65, "Field cannot be written".
void checkAtClose(Integer fileNumber, NewContentsCheck check);

// Fills the end-of-run slot that closes every file still open: closed in order at a normal
// end; after a failure released without a close, so that a file being written keeps its old
// contents.
void setUpFileAccess();

}  // namespace qzx
