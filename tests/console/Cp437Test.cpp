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

// A text typed on a UTF-8 host becomes the bytes the user meant; whatever is not a well-formed
// character with a byte of 128 to 255 passes byte for byte.
TEST(Cp437, TypedTextBecomesTheBytesOfItsCharacters) {
  struct Case {
    std::string_view typed;
    std::string_view bytes;
  };
  for (const Case c : {
           Case{"/\xC3\xA9", "/\x82"},                // e acute
           Case{"\xC3\x89t\xC3\xA9", "\x90t\x82"},    // E acute, t, e acute
           Case{"\xE2\x96\x92\xC3\x9F", "\xB1\xE1"},  // a shade block and sharp s: three bytes, two
           Case{"\xC2\xA0", "\xFF"},                  // no-break space, the last byte
           Case{"/abc ~\x7F", "/abc ~\x7F"},          // ASCII as it is
           Case{"\xE2\x98\xBA", "\xE2\x98\xBA"},      // a smiley: only a glyph of a byte below 128
           Case{"\xE2\x82\xAC", "\xE2\x82\xAC"},      // the euro sign: no byte at all
           Case{"\xC3", "\xC3"},                      // cut short at the end
           Case{"\xC3/", "\xC3/"},                    // cut short by the next character
           Case{"\xA9\xC3\xA9", "\xA9\x82"},          // a stray continuation byte, then e acute
           Case{"\xC1\xA9", "\xC1\xA9"},              // e acute's overlong form
           Case{"\xE0\x83\x87", "\xE0\x83\x87"},      // C cedilla's overlong form
           Case{"\xED\xA0\x80", "\xED\xA0\x80"},      // a surrogate
           Case{"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // above U+10FFFF
           Case{"", ""},
       }) {
    EXPECT_EQ(hex(cp437FromTyped(c.typed)), hex(c.bytes)) << hex(c.typed);
  }
}

}  // namespace
}  // namespace qzx
