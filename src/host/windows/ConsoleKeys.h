#pragma once
// The Windows console's key events as the bytes an xterm sends for the same keys, so that the
// key decoder above the host reads them through the same key tables as a terminal's bytes:
// a character as its UTF-8 bytes (Escape as Esc where the console gives its key code alone),
// Alt with a character as Esc and the character, the function, cursor and editing keys as
// their xterm sequences with the modifier parameter (1 + Shift 1, Alt 2, Ctrl 4), Shift-Tab as
// CSI Z, and the keys that give the PC's zero byte without a sequence of their own
// (Ctrl-Break, Ctrl-2, Ctrl-PrtSc) as the zero byte itself.
#include <windows.h>

#include <string>

namespace qzx::host {

class ConsoleKeyBytes {
 public:
  // The bytes of one key event; nothing for a key that gives neither a character nor a key
  // of the tables (a key released, a modifier alone, a key of code 0 without a character).
  std::string bytesOf(const KEY_EVENT_RECORD& event);

 private:
  std::string characterBytes(wchar_t unit);

  // A character beyond the first 65536 comes as two events, one UTF-16 unit each.
  wchar_t highSurrogate_ = 0;
};

}  // namespace qzx::host
