#pragma once
// Code page 437: the glyph of every byte as a Unicode character, the way the PC's text screen
// draws it. The bytes below 32 and byte 127 are drawn as their glyphs too (27 as ←), so a
// printed text never carries a control byte to the terminal.
#include <optional>
#include <string>
#include <string_view>

#include "failure/SharedTypes.h"

namespace qzx {

char32_t cp437Glyph(Byte byte);

// The glyph of the byte encoded as UTF-8, ready for the terminal.
std::string cp437Utf8(Byte byte);

// The byte 128 to 255 whose glyph is this character, for keys typed on a Unicode terminal.
std::optional<Byte> cp437HighByteOf(char32_t character);

// A text the user typed on this UTF-8 host, as the code page 437 bytes the user meant: each
// character that has a byte of 128 to 255 becomes that byte, as a typed key does; every
// other byte (ASCII, a character without such a byte, a broken sequence) stays as it is.
std::string cp437FromTyped(std::string_view typed);

}  // namespace qzx
