#pragma once
// One character of UTF-8 text, the way the host's terminal and command line encode what the
// user types. Only well-formed sequences are characters: no overlong form, no surrogate,
// nothing above U+10FFFF.
#include <cstddef>
#include <string_view>

namespace qzx {

struct Utf8Character {
  enum Status { Complete, Incomplete, Broken } status = Broken;
  std::size_t length = 0;  // Complete: the bytes of the character; Broken: the bytes to drop
  char32_t value = 0;
};

// The character that starts the bytes (at least one). Incomplete: the bytes so far are the
// start of one. Broken: the first `length` bytes start none; the byte after them may.
Utf8Character utf8CharacterAt(std::string_view bytes);

}  // namespace qzx
