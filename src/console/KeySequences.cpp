#include "console/KeySequences.h"

#include <array>

namespace qzx {
namespace {

constexpr KeyKind Z = KeyKind::ZeroByte;
constexpr KeyKind I = KeyKind::Ignored;

struct KeyRow {
  Key key;
  std::string_view name;
  KeyKind plain, shift, ctrl, alt;
};

// The PC's answers: the function keys give the zero byte with any modifier; the cursor keys
// with Shift as without; Ctrl only with left, right, Home, End, PgUp and PgDn; Alt never.
constexpr std::array kKeys{
    KeyRow{Key::F1, "F1", Z, Z, Z, Z},          KeyRow{Key::F2, "F2", Z, Z, Z, Z},
    KeyRow{Key::F3, "F3", Z, Z, Z, Z},          KeyRow{Key::F4, "F4", Z, Z, Z, Z},
    KeyRow{Key::F5, "F5", Z, Z, Z, Z},          KeyRow{Key::F6, "F6", Z, Z, Z, Z},
    KeyRow{Key::F7, "F7", Z, Z, Z, Z},          KeyRow{Key::F8, "F8", Z, Z, Z, Z},
    KeyRow{Key::F9, "F9", Z, Z, Z, Z},          KeyRow{Key::F10, "F10", Z, Z, Z, Z},
    KeyRow{Key::F11, "F11", Z, Z, Z, Z},        KeyRow{Key::F12, "F12", Z, Z, Z, Z},
    KeyRow{Key::Up, "Up", Z, Z, I, I},          KeyRow{Key::Down, "Down", Z, Z, I, I},
    KeyRow{Key::Left, "Left", Z, Z, Z, I},      KeyRow{Key::Right, "Right", Z, Z, Z, I},
    KeyRow{Key::Home, "Home", Z, Z, Z, I},      KeyRow{Key::End, "End", Z, Z, Z, I},
    KeyRow{Key::PageUp, "PgUp", Z, Z, Z, I},    KeyRow{Key::PageDown, "PgDn", Z, Z, Z, I},
    KeyRow{Key::Insert, "Ins", Z, Z, I, I},     KeyRow{Key::Delete, "Del", Z, Z, I, I},
    KeyRow{Key::ShiftTab, "Shift-Tab", Z, Z, I, I},
};

struct SequenceRow {
  Introducer introducer;
  int code;
  char final;
  Key key;
};

constexpr Introducer Csi = Introducer::Csi;
constexpr Introducer Ss3 = Introducer::Ss3;
constexpr Introducer LinuxF = Introducer::LinuxFunction;

constexpr std::array kSequences{
    // Cursor keys: CSI in normal mode (xterm, tmux, Linux console), SS3 in application mode.
    SequenceRow{Csi, 0, 'A', Key::Up},        SequenceRow{Ss3, 0, 'A', Key::Up},
    SequenceRow{Csi, 0, 'B', Key::Down},      SequenceRow{Ss3, 0, 'B', Key::Down},
    SequenceRow{Csi, 0, 'C', Key::Right},     SequenceRow{Ss3, 0, 'C', Key::Right},
    SequenceRow{Csi, 0, 'D', Key::Left},      SequenceRow{Ss3, 0, 'D', Key::Left},
    // Home and End: xterm's letters, the VT220 codes of tmux and the Linux console, rxvt's.
    SequenceRow{Csi, 0, 'H', Key::Home},      SequenceRow{Ss3, 0, 'H', Key::Home},
    SequenceRow{Csi, 1, '~', Key::Home},      SequenceRow{Csi, 7, '~', Key::Home},
    SequenceRow{Csi, 0, 'F', Key::End},       SequenceRow{Ss3, 0, 'F', Key::End},
    SequenceRow{Csi, 4, '~', Key::End},       SequenceRow{Csi, 8, '~', Key::End},
    SequenceRow{Csi, 2, '~', Key::Insert},    SequenceRow{Csi, 3, '~', Key::Delete},
    SequenceRow{Csi, 5, '~', Key::PageUp},    SequenceRow{Csi, 6, '~', Key::PageDown},
    // F1 to F4: SS3 (xterm, tmux), CSI 1;m with a modifier (xterm), VT220 codes 11 to 14.
    SequenceRow{Ss3, 0, 'P', Key::F1},        SequenceRow{Csi, 0, 'P', Key::F1},
    SequenceRow{Ss3, 0, 'Q', Key::F2},        SequenceRow{Csi, 0, 'Q', Key::F2},
    SequenceRow{Ss3, 0, 'R', Key::F3},        SequenceRow{Csi, 0, 'R', Key::F3},
    SequenceRow{Ss3, 0, 'S', Key::F4},        SequenceRow{Csi, 0, 'S', Key::F4},
    SequenceRow{Csi, 11, '~', Key::F1},       SequenceRow{Csi, 12, '~', Key::F2},
    SequenceRow{Csi, 13, '~', Key::F3},       SequenceRow{Csi, 14, '~', Key::F4},
    // The Linux console's F1 to F5.
    SequenceRow{LinuxF, 0, 'A', Key::F1},     SequenceRow{LinuxF, 0, 'B', Key::F2},
    SequenceRow{LinuxF, 0, 'C', Key::F3},     SequenceRow{LinuxF, 0, 'D', Key::F4},
    SequenceRow{LinuxF, 0, 'E', Key::F5},
    // F5 to F12 everywhere.
    SequenceRow{Csi, 15, '~', Key::F5},       SequenceRow{Csi, 17, '~', Key::F6},
    SequenceRow{Csi, 18, '~', Key::F7},       SequenceRow{Csi, 19, '~', Key::F8},
    SequenceRow{Csi, 20, '~', Key::F9},       SequenceRow{Csi, 21, '~', Key::F10},
    SequenceRow{Csi, 23, '~', Key::F11},      SequenceRow{Csi, 24, '~', Key::F12},
    // Shift with F1 to F8 on the Linux console (its F13 to F20).
    SequenceRow{Csi, 25, '~', Key::F1},       SequenceRow{Csi, 26, '~', Key::F2},
    SequenceRow{Csi, 28, '~', Key::F3},       SequenceRow{Csi, 29, '~', Key::F4},
    SequenceRow{Csi, 31, '~', Key::F5},       SequenceRow{Csi, 32, '~', Key::F6},
    SequenceRow{Csi, 33, '~', Key::F7},       SequenceRow{Csi, 34, '~', Key::F8},
    SequenceRow{Csi, 0, 'Z', Key::ShiftTab},
};

constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;
constexpr int kMetaBit = 8;

const KeyRow& rowOf(Key key) {
  for (const KeyRow& row : kKeys) {
    if (row.key == key) return row;
  }
  return kKeys.front();  // every Key has its row
}

bool isAsciiLetterOrDigit(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

}  // namespace

Modifier modifierOf(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  if (bits & (kAltBit | kMetaBit)) return Modifier::Alt;
  if (bits & kCtrlBit) return Modifier::Ctrl;
  if (bits & kShiftBit) return Modifier::Shift;
  return Modifier::None;
}

std::optional<Key> keyOfSequence(Introducer introducer, int code, char final) {
  for (const SequenceRow& row : kSequences) {
    if (row.introducer == introducer && row.code == code && row.final == final) return row.key;
  }
  return std::nullopt;
}

KeyKind kindOf(Key key, Modifier modifier) {
  const KeyRow& row = rowOf(key);
  switch (modifier) {
    case Modifier::None: return row.plain;
    case Modifier::Shift: return row.shift;
    case Modifier::Ctrl: return row.ctrl;
    case Modifier::Alt: return row.alt;
  }
  return KeyKind::Ignored;
}

std::string_view nameOf(Key key) { return rowOf(key).name; }

KeyKind altKindOf(char byte) {
  return isAsciiLetterOrDigit(byte) || byte == '-' || byte == '=' ? KeyKind::ZeroByte
                                                                    : KeyKind::Ignored;
}

}  // namespace qzx
