#pragma once
// What the terminal's key sequences mean to the program. Two tables: one row per key with
// what it gives, plain and with each modifier; one row per sequence that a terminal sends
// for a key (xterm, tmux, the Linux console, VT220-style terminals).
#include <optional>
#include <string_view>

namespace qzx {

// The key classes: a key that gives a character gives its byte; the keys of the PC that
// give no character give the zero byte or are ignored (the read goes on waiting).
enum class KeyKind { Character, ZeroByte, Ignored };

enum class Modifier { None, Shift, Ctrl, Alt };

enum class Key {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, ShiftTab,
};

// How a sequence begins: ESC [ (CSI), ESC O (SS3), or ESC [ [ (the Linux console's F1 to F5).
enum class Introducer { Csi, Ss3, LinuxFunction };

// The xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8) as one class; Alt or Meta
// wins over Ctrl, Ctrl over Shift, as the PC keyboard ranks them.
Modifier modifierOf(int parameter);

// The key of a sequence: for the final byte ~ the code is its first parameter, for a letter
// final the code is 0 (no parameter, or the 1 that carries a modifier).
std::optional<Key> keyOfSequence(Introducer introducer, int code, char final);

KeyKind kindOf(Key key, Modifier modifier);
std::string_view nameOf(Key key);

// Esc followed by a byte: Alt with that key.
KeyKind altKindOf(char byte);

}  // namespace qzx
