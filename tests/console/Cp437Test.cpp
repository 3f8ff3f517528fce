// The code page 437 glyphs the terminal is sent.
#include "console/Cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

TEST(Cp437, GlyphsOfTheBytesTheDialogueAndTheTailsUse) {
  struct Case {
    Byte byte;
    std::string_view utf8;
  };
  for (const Case c : {Case{205, "\u2550"}, Case{196, "\u2500"}, Case{254, "\u25A0"},
                       Case{27, "\u2190"}, Case{1, "\u263A"}, Case{7, "\u2022"},
                       Case{132, "\u00E4"}, Case{127, "\u2302"}, Case{255, "\u00A0"},
                       Case{'A', "A"}, Case{0, " "}}) {
    EXPECT_EQ(hex(cp437Utf8(c.byte)), hex(c.utf8)) << int{c.byte};
  }
}

TEST(Cp437, NoByteIsSentAsAControlCharacter) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t glyph = cp437Glyph(static_cast<Byte>(byte));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << byte;
    if (byte != 32) {
      EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " repeats";
    }
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirHighBytes) {
  for (int byte = 128; byte < 256; ++byte) {
    EXPECT_EQ(cp437HighByteOf(cp437Glyph(static_cast<Byte>(byte))), static_cast<Byte>(byte));
  }
  EXPECT_EQ(cp437HighByteOf(U'a'), std::nullopt);
  EXPECT_EQ(cp437HighByteOf(U'\u20AC'), std::nullopt);
}

}  // namespace
}  // namespace qzx
