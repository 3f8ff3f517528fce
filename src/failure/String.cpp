#include "failure/String.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

#include "failure/RaiseError.h"
#include "failure/ShortCopy.h"

namespace qzx {

// The run-wide string storage. Main routine only: the tone player holds no Strings.
//
// Texts stand in the area in the order they were made, each recorded in a slot, the slots
// in the same order. A text given back frees its slot; a free slot at the end, and the
// room behind it, is taken back at once, so a String that lives briefly costs nothing
// more. Every slot is made for at least one byte and keeps it until a compaction, which
// drops the slots of emptied Strings, so there are never more slots than bytes.
class StringStorage {
 public:
  // Room for a String of length bytes, which the caller fills; error 14 when even the gaps
  // together cannot hold it. The texts still to be copied may lie in the storage
  // themselves: if a compaction moves them, the spans are moved with them.
  static Byte* place(String& owner, std::size_t length, std::array<Bytes*, 2> texts) {
    makeRoom(length, texts);
    return newSlot(owner, length);
  }

  // The text of owner becomes a copy of bytes, placed while its old text still lives (the
  // room for both is needed, as for a new String assigned to it); then the old one is
  // given back. On error 14 owner keeps its old text. Domain: bytes is not empty.
  //
  // Where the new text fits where the old one stands (its bytes and the gap behind them),
  // the room for both is only asked for: the new text takes the old one's place, and what
  // it leaves over is a gap like any other. A variable read again and again so mostly keeps
  // its place, and the storage fills, and compacts, only as fast as texts outgrow theirs.
  // (String::assign does the same inline within the room its String knows of.)
  static void replace(String& owner, Bytes bytes) {
    const std::size_t length = bytes.size();
    refuseBeyondRoom(length);
    if (owner.room_ != 0 && length <= roomAt(owner.slot_)) return overwrite(owner, bytes);
    placeBehindTheLast(owner, bytes);
  }

  static void giveBack(const String& owner) noexcept {
    assert(slots_[owner.slot_].owner == &owner);
    freeSlot(owner.slot_, owner.length_);
  }

  static void moved(const String& to) noexcept {
    slots_[to.slot_].owner = const_cast<String*>(&to);
  }

  static std::size_t inUse() { return string_storage::inUse; }
  static std::size_t capacity() { return kStringStorageCapacity; }

 private:
  // A live text's length is its owner's.
  struct Slot {
    std::uint32_t offset;
    String* owner;  // none: given back
  };

  // The rest of replace, out of line so that a text that keeps its place costs no more
  // than its copy: the new text in a new slot, then the old one given back.
  [[gnu::noinline]] static void placeBehindTheLast(String& owner, Bytes bytes) {
    const std::size_t length = bytes.size();
    if (length > kStringStorageCapacity - end_) compact({&bytes, nullptr});
    const std::size_t oldLength = owner.length_;
    const std::size_t oldSlot = owner.slot_;
    const bool hadSlot = owner.room_ != 0;
    copyBytes(newSlot(owner, length), bytes);
    if (hadSlot) freeSlot(oldSlot, oldLength);
  }

  // Error 14 where even the gaps together cannot hold a new text of length bytes.
  static void refuseBeyondRoom(std::size_t length) {
    if (length > kMaxStringLength || length > kStringStorageCapacity - string_storage::inUse) {
      raiseError(error::OutOfStringSpace);
    }
  }

  static void makeRoom(std::size_t length, std::array<Bytes*, 2> texts) {
    refuseBeyondRoom(length);
    if (length > kStringStorageCapacity - end_) compact(texts);
  }

  // The bytes the text of a slot may take where it stands: up to the next slot's text, or
  // for the last slot up to the end of the area. Texts lie in the order of their slots, so
  // no live text lies in between.
  static std::size_t roomAt(std::size_t index) {
    const std::size_t limit =
        index + 1 < slotCount_ ? slots_[index + 1].offset : kStringStorageCapacity;
    return limit - slots_[index].offset;
  }

  // Domain: bytes fits in owner's room. The text may overlap the old one. The copy comes
  // last: nothing is read back after it, so the usual copy needs no saved registers.
  static void overwrite(String& owner, Bytes bytes) {
    const Slot& slot = slots_[owner.slot_];
    string_storage::inUse = string_storage::inUse - owner.length_ + bytes.size();
    owner.length_ = bytes.size();
    owner.room_ = std::max(owner.room_, bytes.size());
    // The last text may grow past the end; where it shrinks, the end stays, so that the
    // gap it leaves stays its own room and the next new text goes behind it.
    if (owner.slot_ + 1 == slotCount_) end_ = std::max(end_, slot.offset + bytes.size());
    copyBytes(area_.data() + slot.offset, bytes);
  }

  // A new place holds at least a chunk where the area has that much left, so that a short
  // text read into it later moves as one chunk (String::assignedInPlaceAsChunk). What the
  // text leaves of it is a gap like any other: charged to nothing, given up by a compaction.
  // Domain: length fits behind the last text.
  static Byte* newSlot(String& owner, std::size_t length) {
    const std::size_t at = end_;
    const std::size_t room = std::min(std::max(length, kChunkCopy), kStringStorageCapacity - at);
    slots_[slotCount_] = Slot{static_cast<std::uint32_t>(at), &owner};
    owner.bytes_ = area_.data() + at;
    owner.length_ = length;
    owner.room_ = room;
    owner.slot_ = slotCount_++;
    end_ += room;
    string_storage::inUse += length;
    return area_.data() + at;
  }

  // A free slot at the end, and the room behind it, is taken back at once.
  static void freeSlot(std::size_t index, std::size_t length) noexcept {
    Slot& slot = slots_[index];
    string_storage::inUse -= length;
    slot.owner = nullptr;
    while (slotCount_ > 0 && slots_[slotCount_ - 1].owner == nullptr) {
      end_ = slots_[--slotCount_].offset;
    }
  }

  // Domain: a text that the gaps would hold does not fit behind the last one. One pass,
  // front to back.
  static void compact(std::array<Bytes*, 2> texts) {
    std::array<std::ptrdiff_t, 2> textAt{};
    for (std::size_t k = 0; k < texts.size(); ++k) {
      textAt[k] = texts[k] == nullptr ? -1 : offsetInArea(*texts[k]);
    }
    std::size_t to = 0;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < slotCount_; ++k) {
      const Slot slot = slots_[k];
      if (slot.owner == nullptr) continue;
      const std::size_t length = slot.owner->length_;
      if (length == 0) {
        // An emptied String gives its place up here.
        slot.owner->bytes_ = nullptr;
        slot.owner->room_ = 0;
        continue;
      }
      if (slot.offset != to) std::memmove(area_.data() + to, area_.data() + slot.offset, length);
      for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::ptrdiff_t into = textAt[t] - static_cast<std::ptrdiff_t>(slot.offset);
        if (textAt[t] >= 0 && into >= 0 && into < static_cast<std::ptrdiff_t>(length)) {
          *texts[t] = Bytes{area_.data() + to + into, texts[t]->size()};
        }
      }
      slot.owner->bytes_ = area_.data() + to;
      slot.owner->slot_ = kept;
      slot.owner->room_ = length;
      slots_[kept++] = Slot{static_cast<std::uint32_t>(to), slot.owner};
      to += length;
    }
    if (to != string_storage::inUse) raiseError(fatal::StringSpaceCorrupt);
    slotCount_ = kept;
    end_ = to;
  }

  // Where a text lies in the area, or -1 outside it.
  static std::ptrdiff_t offsetInArea(Bytes text) {
    if (text.empty()) return -1;
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto start = reinterpret_cast<std::uintptr_t>(area_.data());
    if (at < start || at >= start + area_.size()) return -1;
    return static_cast<std::ptrdiff_t>(at - start);
  }

  static inline std::array<Byte, kStringStorageCapacity> area_{};
  static inline std::array<Slot, kStringStorageCapacity> slots_{};
  static inline std::size_t slotCount_ = 0;
  static inline std::size_t end_ = 0;  // behind the last text and the gap it may leave
};

String::String(Bytes bytes) { make(bytes, {}); }

String::String(std::string_view text)
    : String(Bytes{reinterpret_cast<const Byte*>(text.data()), text.size()}) {}

String::String(const String& other) { make(other.bytes(), {}); }

String& String::operator=(const String& other) {
  if (this != &other) assign(other.bytes());
  return *this;
}

String::String(String&& other) noexcept { takeOver(other); }

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    release();
    takeOver(other);
  }
  return *this;
}

String String::joined(Bytes more) const {
  String result;
  result.make(bytes(), more);
  return result;
}

void String::assignElsewhere(Bytes bytes) { StringStorage::replace(*this, bytes); }

void String::make(Bytes first, Bytes second) {
  assert(room_ == 0 && "only a String that has no place");
  const std::size_t length = first.size() + second.size();
  if (length == 0) return;
  Byte* const into = StringStorage::place(*this, length, {&first, &second});
  std::copy(first.begin(), first.end(), into);
  std::copy(second.begin(), second.end(), into + first.size());
}

void String::release() noexcept {
  if (room_ == 0) return;
  StringStorage::giveBack(*this);
  bytes_ = nullptr;
  length_ = 0;
  room_ = 0;
}

void String::takeOver(String& other) noexcept {
  bytes_ = std::exchange(other.bytes_, nullptr);
  length_ = std::exchange(other.length_, 0);
  room_ = std::exchange(other.room_, 0);
  slot_ = other.slot_;
  if (room_ != 0) StringStorage::moved(*this);
}

std::size_t stringStorageInUse() { return StringStorage::inUse(); }
std::size_t stringStorageCapacity() { return StringStorage::capacity(); }

}  // namespace qzx
