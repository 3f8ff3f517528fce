// The key decoder against the sequences real terminals send: one row per sequence, and the
// ways the bytes of a key can arrive (cut between reads, broken, run together).
#include "console/KeyDecoder.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

// F1, Up and Alt-a all expect this one value, so the rows check that a key gives a zero byte, not
// which key it was.
constexpr DecodedKey kZero{KeyKind::ZeroByte, 0};
constexpr DecodedKey kIgnored{KeyKind::Ignored, 0};
// Takes the code page 437 byte the key should yield, which can differ from the bytes fed: C3 A4
// yields 0x84, and DEL (7F) yields 8.
constexpr DecodedKey character(Byte byte) { return {KeyKind::Character, byte}; }

struct SequenceCase {
  const char* key;
  // A view rather than a C string, because Ctrl-2 is a single zero byte: its row gives the length
  // 1, where a bare literal would end at the zero and feed nothing.
  std::string_view bytes;
  DecodedKey expected;
};

// Whole keys fed at once: exactly one key, and nothing left over.
const SequenceCase kSequences[] = {
    // Characters, control characters included.
    {"a", "a", character('a')},
    {"Enter", "\r", character(13)},
    {"Tab", "\t", character(9)},
    {"Ctrl-C", "\x03", character(3)},
    {"Ctrl-2", std::string_view("\x00", 1), character(0)},
    {"Backspace (DEL)", "\x7F", character(8)},
    {"Ctrl-H", "\x08", character(8)},
    {"a umlaut (UTF-8)", "\xC3\xA4", character(0x84)},
    {"pound sign (UTF-8)", "\xC2\xA3", character(0x9C)},
    {"euro sign, no code page 437 byte", "\xE2\x82\xAC", kIgnored},
    // Function keys: xterm and tmux.
    {"F1 xterm", "\x1BOP", kZero},
    {"F4 xterm", "\x1BOS", kZero},
    {"F5 xterm", "\x1B[15~", kZero},
    {"F10 xterm", "\x1B[21~", kZero},
    {"F12 xterm", "\x1B[24~", kZero},
    {"Shift-F1 xterm", "\x1B[1;2P", kZero},
    {"Ctrl-F3 xterm", "\x1B[1;5R", kZero},
    {"Alt-F4 xterm", "\x1B[1;3S", kZero},
    {"Ctrl-F5 xterm", "\x1B[15;5~", kZero},
    {"Shift-F12 xterm", "\x1B[24;2~", kZero},
    {"Ctrl-Alt-F9 xterm", "\x1B[20;7~", kZero},
    {"Shift-F1 older xterm", "\x1BO2P", kZero},
    {"F1 VT220", "\x1B[11~", kZero},
    // Function keys: the Linux console.
    {"F1 linux", "\x1B[[A", kZero},
    {"F5 linux", "\x1B[[E", kZero},
    {"F6 linux", "\x1B[17~", kZero},
    {"Shift-F1 linux", "\x1B[25~", kZero},
    {"Shift-F8 linux", "\x1B[34~", kZero},
    // Cursor and editing keys.
    {"Up", "\x1B[A", kZero},
    {"Down application mode", "\x1BOB", kZero},
    {"Left", "\x1B[D", kZero},
    {"Right application mode", "\x1BOC", kZero},
    {"Shift-Up", "\x1B[1;2A", kZero},
    {"Home xterm", "\x1B[H", kZero},
    {"Home application mode", "\x1BOH", kZero},
    {"Home linux and tmux", "\x1B[1~", kZero},
    {"End xterm", "\x1B[F", kZero},
    {"End linux and tmux", "\x1B[4~", kZero},
    {"Home rxvt", "\x1B[7~", kZero},
    {"Ins", "\x1B[2~", kZero},
    {"Del", "\x1B[3~", kZero},
    {"PgUp", "\x1B[5~", kZero},
    {"PgDn", "\x1B[6~", kZero},
    {"Shift-Del", "\x1B[3;2~", kZero},
    {"Shift-Tab", "\x1B[Z", kZero},
    // Ctrl with the cursor keys.
    {"Ctrl-Left", "\x1B[1;5D", kZero},
    {"Ctrl-Right", "\x1B[1;5C", kZero},
    {"Ctrl-Home", "\x1B[1;5H", kZero},
    {"Ctrl-End", "\x1B[1;5F", kZero},
    {"Ctrl-PgUp", "\x1B[5;5~", kZero},
    {"Ctrl-PgDn", "\x1B[6;5~", kZero},
    {"Ctrl-Up", "\x1B[1;5A", kIgnored},
    {"Ctrl-Down", "\x1B[1;5B", kIgnored},
    {"Ctrl-Ins", "\x1B[2;5~", kIgnored},
    {"Ctrl-Del", "\x1B[3;5~", kIgnored},
    {"Alt-Left", "\x1B[1;3D", kIgnored},
    {"Alt-PgUp", "\x1B[5;3~", kIgnored},
    {"Meta-Home", "\x1B[1;9H", kIgnored},
    // Alt with a key: Esc and the key's byte.
    {"Alt-a", "\x1B" "a", kZero},
    {"Alt-Z", "\x1BZ", kZero},
    {"Alt-7", "\x1B" "7", kZero},
    {"Alt-minus", "\x1B-", kZero},
    {"Alt-equals", "\x1B=", kZero},
    {"Alt-comma", "\x1B,", kIgnored},
    {"Alt-Backspace", "\x1B\x7F", kIgnored},
    {"Alt-Enter", "\x1B\r", kIgnored},
    {"Alt-Up (rxvt)", "\x1B\x1B[A", kIgnored},
    {"Alt-a umlaut", "\x1B\xC3\xA4", kIgnored},
    // Well-formed sequences of no key of ours.
    {"keypad 5 linux", "\x1B[G", kIgnored},
    {"private sequence", "\x1B[?1;2c", kIgnored},
    {"F13 and up", "\x1B[42~", kIgnored},
};

TEST(KeyDecoder, EachSequenceIsOneKeyAndNothingIsLeft) {
  for (const SequenceCase& c : kSequences) {
    // A fresh decoder per row, so that nothing left over from one sequence can change the result
    // of the next.
    KeyDecoder decoder;
    decoder.feed(c.bytes);
    EXPECT_EQ(decoder.next(), c.expected) << c.key << ": " << hex(c.bytes);
    EXPECT_FALSE(decoder.holdsPartialKey()) << c.key;
    // A second call must find nothing; a sequence decoded too early would leave its tail here as
    // extra characters.
    EXPECT_EQ(decoder.next(), std::nullopt) << c.key;
  }
}

// Every row is split at each inner position: F5's five bytes, 1B [ 1 5 ~, are cut after 1, 2, 3
// and 4 bytes. One-byte rows have no such position and are passed over by the inner loop.
TEST(KeyDecoder, SequenceCutAtAnyByteWaitsForItsRest) {
  for (const SequenceCase& c : kSequences) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      decoder.feed(c.bytes.substr(0, cut));
      // Even a cut after the first byte must not yield the Esc key. The decoder cannot know by
      // itself that no more will come; that is settled by expire.
      EXPECT_EQ(decoder.next(), std::nullopt) << c.key << " cut at " << cut;
      EXPECT_TRUE(decoder.holdsPartialKey()) << c.key << " cut at " << cut;
      decoder.feed(c.bytes.substr(cut));
      EXPECT_EQ(decoder.next(), c.expected) << c.key << " cut at " << cut;
    }
  }
}

// The end of each key has to be found from its own bytes: F1, q, Ctrl-Up, Ctrl-C and a umlaut
// arrive in one feed. Ctrl-Up takes a turn of its own as an ignored key instead of being skipped
// inside next.
TEST(KeyDecoder, KeysRunTogetherComeOneByOne) {
  KeyDecoder decoder;
  decoder.feed("\x1BOPq\x1B[1;5A\x03\xC3\xA4");
  EXPECT_EQ(decoder.next(), kZero);
  EXPECT_EQ(decoder.next(), character('q'));
  EXPECT_EQ(decoder.next(), kIgnored);
  EXPECT_EQ(decoder.next(), character(3));
  EXPECT_EQ(decoder.next(), character(0x84));
  EXPECT_EQ(decoder.next(), std::nullopt);
}

// These beginnings could still grow into a longer sequence, so next gives nothing and expire
// decides what they mean as they stand: a lone 1B becomes the Esc key, while 1B O counts as Alt-O
// and gives the zero byte.
TEST(KeyDecoder, WhatIsHeldWhenTheWaitRunsOut) {
  struct Case {
    std::string_view held;
    DecodedKey expected;
  };
  for (const Case c : {Case{"\x1B", character(27)}, Case{"\x1BO", kZero},  // Alt-O
                       Case{"\x1B[", kIgnored},                             // Alt-[
                       Case{"\x1B\x1B", kIgnored},                          // Alt-Esc
                       Case{"\x1B[1;5", kIgnored}, Case{"\xC3", kIgnored}}) {
    KeyDecoder decoder;
    decoder.feed(c.held);
    EXPECT_EQ(decoder.next(), std::nullopt) << hex(c.held);
    EXPECT_EQ(decoder.expire(), c.expected) << hex(c.held);
    EXPECT_FALSE(decoder.holdsPartialKey());
    // The first expire used up the held bytes, so a repeated one has no key to give.
    EXPECT_EQ(decoder.expire(), std::nullopt);
  }
}

// The byte that breaks a sequence is a key in its own right and must not be lost with the broken
// part. In 1B [ 1 03 the first three bytes vanish and 3 is delivered; in 1B O CR x the answer is
// 13, not x. The very first next must give that key, with no ignored key reported before it.
TEST(KeyDecoder, BrokenSequenceIsDroppedAndTheNextKeyComesThrough) {
  struct Case {
    std::string_view bytes;
    DecodedKey next;
  };
  for (const Case c :
       {Case{"\x1B[1\x03", character(3)}, Case{"\x1BO\rx", character(13)},
        Case{"\x80q", character('q')}, Case{"\xC3q", character('q')}, Case{"\xFFq", character('q')},
        Case{"\xE0\x83\x87q", character('q')},     // an overlong C cedilla
        Case{"\xED\xA0\x80q", character('q')}}) {  // a surrogate
    KeyDecoder decoder;
    decoder.feed(c.bytes);
    EXPECT_EQ(decoder.next(), c.next) << hex(c.bytes);
  }
}

TEST(KeyDecoder, LateCursorReportIsNoKeyButOnlyOnce) {
  KeyDecoder decoder;
  // A report of row 1, column 2 and Shift-F3 are the same six bytes, so only this call tells them
  // apart. It covers one match: the second copy is a key again.
  decoder.expectCursorReport();
  decoder.feed("\x1B[1;2R\x1B[1;2R");  // a report of row 1, column 2; then Shift-F3
  EXPECT_EQ(decoder.next(), kIgnored);
  EXPECT_EQ(decoder.next(), kZero);
}

TEST(KeyDecoder, DiscardDropsWhatIsHeld) {
  KeyDecoder decoder;
  // Two finished keys that nobody has taken and the start of a third: discard must drop both
  // sorts.
  decoder.feed("ab\x1B[");
  decoder.discard();
  EXPECT_EQ(decoder.next(), std::nullopt);
  EXPECT_FALSE(decoder.holdsPartialKey());
}

}  // namespace
}  // namespace qzx
