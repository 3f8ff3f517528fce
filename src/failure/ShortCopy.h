#pragma once
// Copying the few bytes of a field, a number's text or an item's ending. Most are 32 bytes
// or fewer, and a library call costs more than the copy: those are copied by two words (of
// 4, 8 or 16 bytes) that overlap in the middle, both read before either is written.
#include <cstdint>
#include <cstring>

#include "failure/SharedTypes.h"

namespace qzx {

namespace short_copy {

// Sixteen bytes, moved as one: the compiler gives it one vector load or store.
struct SixteenBytes {
  std::uint64_t low;
  std::uint64_t high;
};

// Domain: sizeof(Word) <= from.size() <= 2 * sizeof(Word).
template <typename Word>
inline void copyTwoWords(Byte* to, Bytes from) {
  Word head;
  Word tail;
  std::memcpy(&head, from.data(), sizeof head);
  std::memcpy(&tail, from.data() + from.size() - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + from.size() - sizeof tail, &tail, sizeof tail);
}

// The rare long copy, out of line: inlined, the compiler would judge the library call
// against the short sources it never gets.
[[gnu::noinline]] inline void moveMany(Byte* to, Bytes from) {
  std::memmove(to, from.data(), from.size());
}

}  // namespace short_copy

// A chunk: the bytes copyChunk moves at once, whatever the length of the text among them.
inline constexpr std::size_t kChunkCopy = sizeof(short_copy::SixteenBytes);

// Moves the kChunkCopy bytes at `from` to `to`: a text no longer than that, with the bytes
// behind it, where both sides have the whole chunk (a read block's room behind the text, a
// String's room where it goes). The two must not overlap.
inline void copyChunk(Byte* to, const Byte* from) {
  short_copy::SixteenBytes chunk;
  std::memcpy(&chunk, from, sizeof chunk);
  std::memcpy(to, &chunk, sizeof chunk);
}

// Copies from to `to` as two chunks that overlap within it. The two may overlap.
// Domain: kChunkCopy <= from.size() <= 2 * kChunkCopy.
inline void copyTwoChunks(Byte* to, Bytes from) {
  short_copy::copyTwoWords<short_copy::SixteenBytes>(to, from);
}

// The longest copy copyBytes makes without a call.
inline constexpr std::size_t kLongestInlineCopy = 32;

// Copies from to `to`. The two may overlap.
inline void copyBytes(Byte* to, Bytes from) {
  const std::size_t n = from.size();
  if (n > 16) {
    if (n <= kLongestInlineCopy) return copyTwoChunks(to, from);
    return short_copy::moveMany(to, from);
  }
  if (n >= 8) return short_copy::copyTwoWords<std::uint64_t>(to, from);
  if (n >= 4) return short_copy::copyTwoWords<std::uint32_t>(to, from);
  if (n == 0) return;
  const Byte first = from[0];
  const Byte middle = from[n / 2];
  const Byte last = from[n - 1];
  to[0] = first;
  to[n / 2] = middle;
  to[n - 1] = last;
}

}  // namespace qzx
