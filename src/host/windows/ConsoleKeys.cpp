#include "host/windows/ConsoleKeys.h"

#include <array>
#include <string_view>

namespace qzx::host {
namespace {

constexpr char kEscape = '\x1B';
constexpr DWORD kAltKeys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrlKeys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

// How xterm sends a key that gives no character: CSI code ; modifier final. Without a
// modifier, a letter final drops its parameters (CSI A), a ~ final keeps its code (CSI 5 ~),
// and F1 to F4 use SS3 (ESC O P).
struct SequenceKey {
  WORD virtualKey;
  int code;
  char final;
  bool ss3WhenPlain;
};

// clang-format off
constexpr std::array kSequenceKeys{
    SequenceKey{VK_UP, 1, 'A', false},     SequenceKey{VK_DOWN, 1, 'B', false},
    SequenceKey{VK_RIGHT, 1, 'C', false},  SequenceKey{VK_LEFT, 1, 'D', false},
    SequenceKey{VK_HOME, 1, 'H', false},   SequenceKey{VK_END, 1, 'F', false},
    SequenceKey{VK_INSERT, 2, '~', false}, SequenceKey{VK_DELETE, 3, '~', false},
    SequenceKey{VK_PRIOR, 5, '~', false},  SequenceKey{VK_NEXT, 6, '~', false},
    SequenceKey{VK_F1, 1, 'P', true},      SequenceKey{VK_F2, 1, 'Q', true},
    SequenceKey{VK_F3, 1, 'R', true},      SequenceKey{VK_F4, 1, 'S', true},
    SequenceKey{VK_F5, 15, '~', false},    SequenceKey{VK_F6, 17, '~', false},
    SequenceKey{VK_F7, 18, '~', false},    SequenceKey{VK_F8, 19, '~', false},
    SequenceKey{VK_F9, 20, '~', false},    SequenceKey{VK_F10, 21, '~', false},
    SequenceKey{VK_F11, 23, '~', false},   SequenceKey{VK_F12, 24, '~', false},
};
// clang-format on

// The xterm modifier parameter; 1 is no modifier.
int modifierParameter(DWORD state) {
  int bits = 0;
  if (state & SHIFT_PRESSED) bits |= 1;
  if (state & kAltKeys) bits |= 2;
  if (state & kCtrlKeys) bits |= 4;
  return 1 + bits;
}

std::string sequenceOf(const SequenceKey& key, DWORD state) {
  const int modifier = modifierParameter(state);
  if (modifier == 1) {
    if (key.ss3WhenPlain) return std::string{kEscape, 'O', key.final};
    if (key.final != '~') return std::string{kEscape, '[', key.final};
    return std::string{kEscape, '['} + std::to_string(key.code) + key.final;
  }
  return std::string{kEscape, '['} + std::to_string(key.code) + ';' + std::to_string(modifier) +
         key.final;
}

const SequenceKey* sequenceKeyOf(WORD virtualKey) {
  for (const SequenceKey& key : kSequenceKeys) {
    if (key.virtualKey == virtualKey) return &key;
  }
  return nullptr;
}

// The PC gives the zero byte for these keys, which send no character and have no sequence.
bool givesZeroByteAlone(WORD virtualKey, DWORD state) {
  const bool ctrl = (state & kCtrlKeys) != 0;
  return virtualKey == VK_CANCEL || (ctrl && virtualKey == '2') ||
         (ctrl && virtualKey == VK_SNAPSHOT);
}

void appendUtf8(std::string& bytes, char32_t value) {
  if (value < 0x80) {
    bytes += static_cast<char>(value);
  } else if (value < 0x800) {
    bytes += static_cast<char>(0xC0 | (value >> 6));
    bytes += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    bytes += static_cast<char>(0xE0 | (value >> 12));
    bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (value >> 18));
    bytes += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (value & 0x3F));
  }
}

bool isHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character of the key: Escape can come as its key code alone (Wine's console gives it so),
// and the PC gives its byte 27 all the same.
wchar_t characterOf(const KEY_EVENT_RECORD& event) {
  if (event.uChar.UnicodeChar == 0 && event.wVirtualKeyCode == VK_ESCAPE) return L'\x1B';
  return event.uChar.UnicodeChar;
}

std::string repeated(const std::string& bytes, WORD count) {
  std::string all;
  for (WORD i = 0; i < (count == 0 ? 1 : count); ++i) all += bytes;
  return all;
}

}  // namespace

std::string ConsoleKeyBytes::characterBytes(wchar_t unit) {
  std::string bytes;
  if (isHighSurrogate(unit)) {
    highSurrogate_ = unit;
    return bytes;
  }
  if (isLowSurrogate(unit)) {
    if (highSurrogate_ != 0) {
      appendUtf8(bytes,
                 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00));
    }
    highSurrogate_ = 0;
    return bytes;
  }
  highSurrogate_ = 0;
  appendUtf8(bytes, static_cast<char32_t>(unit));
  return bytes;
}

std::string ConsoleKeyBytes::bytesOf(const KEY_EVENT_RECORD& event) {
  const wchar_t unit = characterOf(event);
  const DWORD state = event.dwControlKeyState;
  // A character typed as Alt and its code on the number pad comes when Alt is let go.
  if (!event.bKeyDown) {
    return event.wVirtualKeyCode == VK_MENU && unit != 0 ? characterBytes(unit) : std::string{};
  }
  std::string bytes;
  if (unit != 0) {
    const bool alt = (state & kAltKeys) != 0;
    const bool altGr = alt && (state & kCtrlKeys) != 0;  // a character of the layout's third level
    if (event.wVirtualKeyCode == VK_TAB && (state & SHIFT_PRESSED)) {
      bytes = std::string{kEscape, '[', 'Z'};
    } else {
      bytes = characterBytes(unit);
      if (alt && !altGr && !bytes.empty()) bytes.insert(bytes.begin(), kEscape);
    }
  } else if (const SequenceKey* key = sequenceKeyOf(event.wVirtualKeyCode)) {
    bytes = sequenceOf(*key, state);
  } else if (givesZeroByteAlone(event.wVirtualKeyCode, state)) {
    bytes = std::string(1, '\0');
  }
  return repeated(bytes, event.wRepeatCount);
}

}  // namespace qzx::host
