#pragma once
// The program's String: bytes of code page 437 with a 16-bit length, held in the one
// run-wide string storage. The storage has a fixed capacity, the room that a 64 KB data area
// leaves beside the variables, the stack and the file buffers; a text that finds no room is
// error 14 "Out of string space". Empty Strings take no room: one that held a text keeps
// its place only until the next compaction, and counts nothing against the capacity.
//
// The storage is one fixed area: a new text goes after the last one, and a String given
// back leaves a gap. Only when a text does not fit after the last one, though the gaps
// would hold it, is the storage compacted: one pass from front to back moves every live
// text down over the gaps and tells its String where it now stands. So a String's bytes
// may move whenever another String is made; bytes() is good until then.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/SharedTypes.h"
#include "failure/ShortCopy.h"

namespace qzx {

inline constexpr std::size_t kMaxStringLength = 32767;
inline constexpr std::size_t kStringStorageCapacity = 60 * 1024;

namespace string_storage {
// The bytes the live texts take together. Main routine only: the tone player holds no
// Strings. Here, so that assigning a text that keeps its place is inline.
inline std::size_t inUse = 0;
}  // namespace string_storage

class String {
 public:
  String() noexcept = default;
  explicit String(Bytes bytes);            // raises 14 when the storage has no room
  explicit String(std::string_view text);  // the same bytes as the view
  String(const String& other);
  String& operator=(const String& other);
  String(String&& other) noexcept;
  String& operator=(String&& other) noexcept;
  // Inline: most Strings a read statement makes and drops hold no text.
  ~String() {
    if (room_ != 0) release();
  }

  std::size_t size() const noexcept { return length_; }
  bool empty() const noexcept { return length_ == 0; }
  Bytes bytes() const noexcept { return {bytes_, length_}; }
  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(bytes_), length_};
  }
  Byte operator[](std::size_t index) const noexcept { return bytes_[index]; }

  // A new String of this one's bytes followed by more; both live while it is built.
  String joined(Bytes more) const;

  // Takes the bytes as this String's text, as assigning a String of them would: the old
  // text lives while the new one is placed, so both need room at once. Inline for the
  // usual read of a variable, a text that fits where the old one stands (its room is no
  // longer than a String may be): it takes the old one's place at once. An empty text
  // keeps the place too, so that the variable's next text needs no new one; an empty
  // String without a place stays without one.
  void assign(Bytes bytes) {
    if (!assignedWithinRoom<copyBytes>(bytes)) assignElsewhere(bytes);
  }

  // The inline part of assign alone, for a text of at most kChunkCopy bytes with a whole
  // chunk readable from its start (a field's value in a read block): false, with nothing
  // changed, where it does not fit where the old one stands, so that a caller can leave the
  // rest to a call of its own out of the way (the read statement's String item, which then
  // needs no saved registers). Where its room holds a chunk, the text is moved as one, what
  // follows it falling into the gap behind it. An empty text needs no room.
  bool assignedInPlaceAsChunk(Bytes bytes) {
    assert(bytes.size() <= kChunkCopy && "only a text within one chunk");
    const std::size_t length = bytes.size();
    const std::size_t bothInUse = string_storage::inUse + length;
    if (bothInUse > kStringStorageCapacity) return false;
    if (room_ >= kChunkCopy) {
      copyChunk(bytes_, bytes.data());
    } else if (length != 0) {
      return false;
    }
    string_storage::inUse = bothInUse - length_;
    length_ = length;
    return true;
  }

  // The same for a text of one to two chunks: moved as two chunks that overlap within it.
  bool assignedInPlaceAsTwoChunks(Bytes bytes) {
    assert(bytes.size() >= kChunkCopy && bytes.size() <= 2 * kChunkCopy &&
           "only a text of one to two chunks");
    return assignedWithinRoom<copyTwoChunks>(bytes);
  }

  // String equality: the same length and the same bytes.
  friend bool operator==(const String& a, const String& b) noexcept {
    return a.view() == b.view();
  }

 private:
  friend class StringStorage;

  // The text placed where the old one stands, where it fits there, by the copy given.
  template <void copy(Byte*, Bytes)>
  bool assignedWithinRoom(Bytes bytes) {
    const std::size_t length = bytes.size();
    // Room for both texts at once; the sum is far from the top of a size.
    const std::size_t bothInUse = string_storage::inUse + length;
    if (length > room_ || bothInUse > kStringStorageCapacity) return false;
    string_storage::inUse = bothInUse - length_;
    length_ = length;
    copy(bytes_, bytes);
    return true;
  }

  void make(Bytes first, Bytes second);
  void assignElsewhere(Bytes bytes);
  void release() noexcept;
  void takeOver(String& other) noexcept;

  // Each member is written and read whole: a move that read two halves written apart
  // would wait for the stores to drain.
  Byte* bytes_ = nullptr;  // in the string storage; moved only by its compaction
  std::size_t length_ = 0;
  std::size_t slot_ = 0;  // the storage's record of the text
  // The bytes the text may take where it stands, its own and the gap behind them; 0 with
  // no place in the storage (never with a text). Never more than the storage's record
  // allows, so it may lag behind it. A new place has room for a chunk where the area does.
  std::size_t room_ = 0;
};

// The string storage's bookkeeping. Main routine only: the tone player holds no Strings.
std::size_t stringStorageInUse();
std::size_t stringStorageCapacity();

}  // namespace qzx
