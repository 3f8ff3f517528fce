#pragma once
// The key decoder: bytes from the terminal in, keys out. A pure function of the bytes fed so
// far: a sequence cut between two reads is kept until the rest comes, a broken one is
// dropped, and the decoder never reads anything itself.
#include <optional>
#include <string>
#include <string_view>

#include "console/KeySequences.h"
#include "failure/SharedTypes.h"

namespace qzx {

struct DecodedKey {
  KeyKind kind = KeyKind::Ignored;
  Byte byte = 0;  // the character's byte; 0 for the keys that give the zero byte
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
 public:
  void feed(std::string_view bytes) { pending_.append(bytes); }

  // The next whole key among the bytes fed, ignored keys included; nothing while the bytes
  // held are only the start of a key.
  std::optional<DecodedKey> next();

  // Bytes of an unfinished key are held (a lone Esc may still become a sequence).
  bool holdsPartialKey() const { return !pending_.empty(); }

  // No more bytes came in time: a lone Esc is the Escape key, Esc and one byte are Alt with
  // that key, anything longer is a broken sequence and is dropped.
  std::optional<DecodedKey> expire();

  void discard() { pending_.clear(); }

  // A cursor report asked for at start-up may come late; its first one is not a key.
  void expectCursorReport() { cursorReportExpected_ = true; }

 private:
  std::string pending_;
  bool cursorReportExpected_ = false;
};

}  // namespace qzx
