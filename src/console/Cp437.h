#pragma once
// Code page 437: the glyph of every byte as a Unicode character, the way the PC's text screen
// draws it. The bytes below 32 and byte 127 are drawn as their glyphs too (27 as ←), so a
// printed text never carries a control byte to the terminal.
#include <optional>
#include <string>

#include "failure/SharedTypes.h"

namespace qzx {

char32_t cp437Glyph(Byte byte);

// The glyph of the byte encoded as UTF-8, ready for the terminal.
std::string cp437Utf8(Byte byte);

// The byte 128 to 255 whose glyph is this character, for keys typed on a Unicode terminal.
std::optional<Byte> cp437HighByteOf(char32_t character);

}  // namespace qzx
