// Windows console key events through the host's translation and the key decoder above it:
// each key gives the PC's answer (its byte, the zero byte, or nothing), as the same key does
// from a Linux terminal. The bytes in between are checked too, so that a failure shows
// which side went wrong.
#include "host/windows/ConsoleKeys.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/KeyDecoder.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using test::hex;

constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

KEY_EVENT_RECORD press(WORD virtualKey, wchar_t character, DWORD state = 0, WORD repeat = 1) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = TRUE;
  event.wRepeatCount = repeat;
  event.wVirtualKeyCode = virtualKey;
  event.uChar.UnicodeChar = character;
  event.dwControlKeyState = state;
  return event;
}

KEY_EVENT_RECORD release(WORD virtualKey, wchar_t character, DWORD state = 0) {
  KEY_EVENT_RECORD event = press(virtualKey, character, state);
  event.bKeyDown = FALSE;
  return event;
}

// What readKey gives for the bytes: a byte, or nothing for an ignored key.
std::optional<Byte> answerOf(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes);
  std::optional<DecodedKey> key = decoder.next();
  if (!key) key = decoder.expire();  // a lone Esc
  EXPECT_TRUE(key) << hex(bytes);
  EXPECT_FALSE(decoder.next()) << "more than one key in " << hex(bytes);
  if (!key || key->kind == KeyKind::Ignored) return std::nullopt;
  return key->byte;
}

constexpr std::optional<Byte> kIgnored = std::nullopt;

struct KeyCase {
  const char* key;
  KEY_EVENT_RECORD event;
  std::string_view bytes;
  std::optional<Byte> answer;
};

const KeyCase kKeys[] = {
    // Characters, the control characters included.
    {"a", press('A', L'a'), "a", 'a'},
    {"Enter", press(VK_RETURN, L'\r'), "\r", 13},
    {"Esc", press(VK_ESCAPE, L'\x1B'), "\x1B", 27},
    {"Esc as its key code alone (Wine)", press(VK_ESCAPE, 0), "\x1B", 27},
    {"Shift-Esc as its key code alone", press(VK_ESCAPE, 0, kShift), "\x1B", 27},
    {"Backspace", press(VK_BACK, L'\b'), "\b", 8},
    {"Tab", press(VK_TAB, L'\t'), "\t", 9},
    {"Ctrl-C", press('C', L'\x03', kCtrl), "\x03", 3},
    {"Ctrl-A", press('A', L'\x01', kCtrl), "\x01", 1},
    {"e acute", press(VK_OEM_7, L'\u00E9'), "\xC3\xA9", 130},
    {"AltGr-Q giving @", press('Q', L'@', kAltGr), "@", '@'},
    // Keys that give the zero byte: function keys with any modifier, cursor and editing keys.
    {"F1", press(VK_F1, 0), "\x1BOP", 0},
    {"Shift-F1", press(VK_F1, 0, kShift), "\x1B[1;2P", 0},
    {"F5", press(VK_F5, 0), "\x1B[15~", 0},
    {"Alt-F12", press(VK_F12, 0, kAlt), "\x1B[24;3~", 0},
    {"Up", press(VK_UP, 0), "\x1B[A", 0},
    {"Shift-Down", press(VK_DOWN, 0, kShift), "\x1B[1;2B", 0},
    {"Ctrl-Left", press(VK_LEFT, 0, kCtrl), "\x1B[1;5D", 0},
    {"Home", press(VK_HOME, 0), "\x1B[H", 0},
    {"Ctrl-End", press(VK_END, 0, kCtrl), "\x1B[1;5F", 0},
    {"PgUp", press(VK_PRIOR, 0), "\x1B[5~", 0},
    {"Ctrl-PgDn", press(VK_NEXT, 0, kCtrl), "\x1B[6;5~", 0},
    {"Ins", press(VK_INSERT, 0), "\x1B[2~", 0},
    {"Del", press(VK_DELETE, 0), "\x1B[3~", 0},
    {"Shift-Tab", press(VK_TAB, L'\t', kShift), "\x1B[Z", 0},
    {"Alt-x", press('X', L'x', kAlt), "\x1Bx", 0},
    {"Alt-5", press('5', L'5', kAlt), "\0335", 0},  // Esc in octal: a hex escape takes the 5
    {"Alt-=", press(VK_OEM_PLUS, L'=', kAlt), "\x1B=", 0},
    {"Ctrl-2", press('2', 0, kCtrl), std::string_view("\0", 1), 0},
    {"Ctrl-Break", press(VK_CANCEL, 0, kCtrl), std::string_view("\0", 1), 0},
    {"Ctrl-PrtSc", press(VK_SNAPSHOT, 0, kCtrl), std::string_view("\0", 1), 0},
    // Keys the PC ignores: their bytes say so to the decoder.
    {"Ctrl-Up", press(VK_UP, 0, kCtrl), "\x1B[1;5A", kIgnored},
    {"Ctrl-Del", press(VK_DELETE, 0, kCtrl), "\x1B[3;5~", kIgnored},
    {"Alt-Left", press(VK_LEFT, 0, kAlt), "\x1B[1;3D", kIgnored},
    {"Alt-comma", press(VK_OEM_COMMA, L',', kAlt), "\x1B,", kIgnored},
    {"Alt-Esc", press(VK_ESCAPE, L'\x1B', kAlt), "\x1B\x1B", kIgnored},
    {"Alt-Esc as its key code alone", press(VK_ESCAPE, 0, kAlt), "\x1B\x1B", kIgnored},
    {"Alt-Backspace", press(VK_BACK, L'\b', kAlt), "\x1B\b", kIgnored},
};

TEST(ConsoleKeys, EachKeyGivesThePcAnswerThroughTheKeyDecoder) {
  for (const KeyCase& c : kKeys) {
    host::ConsoleKeyBytes translation;
    const std::string bytes = translation.bytesOf(c.event);
    EXPECT_EQ(hex(bytes), hex(c.bytes)) << c.key;
    EXPECT_EQ(answerOf(bytes), c.answer) << c.key;
  }
}

TEST(ConsoleKeys, EventsThatAreNoKeyGiveNoBytes) {
  const struct {
    const char* what;
    KEY_EVENT_RECORD event;
  } cases[] = {
      {"a released", release('A', L'a')},
      {"Shift alone", press(VK_SHIFT, 0, kShift)},
      {"Ctrl alone", press(VK_CONTROL, 0, kCtrl)},
      {"key code 0 without a character (Home and End under Wine)", press(0, 0)},
      {"number pad 5 without Num Lock", press(VK_CLEAR, 0)},
      {"Ctrl-1", press('1', 0, kCtrl)},
  };
  for (const auto& c : cases) {
    host::ConsoleKeyBytes translation;
    EXPECT_EQ(hex(translation.bytesOf(c.event)), "") << c.what;
  }
}

TEST(ConsoleKeys, HeldKeysRepeatAndSplitCharactersAreJoined) {
  host::ConsoleKeyBytes translation;
  EXPECT_EQ(translation.bytesOf(press('A', L'a', 0, 3)), "aaa");
  // U+1F600 comes as two events of one UTF-16 unit each.
  EXPECT_EQ(hex(translation.bytesOf(press(0, L'\xD83D'))), "");
  EXPECT_EQ(hex(translation.bytesOf(press(0, L'\xDE00'))), hex("\xF0\x9F\x98\x80"));
  // A lone second half is no character.
  EXPECT_EQ(hex(translation.bytesOf(press(0, L'\xDE00'))), "");
  // Alt and a code on the number pad: the character comes as Alt is let go.
  EXPECT_EQ(hex(translation.bytesOf(release(VK_MENU, L'\u00E9'))), hex("\xC3\xA9"));
}

}  // namespace
}  // namespace qzx
