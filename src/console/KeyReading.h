#pragma once
// Reading whole keys from a terminal's bytes: the loop between a source of bytes and the key
// decoder, with the short wait that tells a lone Escape from the start of a sequence.
#include <chrono>
#include <optional>
#include <string>

#include "console/KeyDecoder.h"

namespace qzx {

// How long the rest of a key sequence may take to arrive before a lone Esc is the Escape key.
inline constexpr std::chrono::milliseconds kEscapeWait{100};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Bytes typed, waiting at most limit for the first (forever without a limit): an empty
  // text when the limit passed, nothing when the input has ended.
  virtual std::optional<std::string> read(std::optional<std::chrono::milliseconds> limit) = 0;
  virtual void discardTypeAhead() = 0;
};

// The first key that gives a byte (ignored keys are skipped); nothing at the end of input.
std::optional<Byte> readKeyByte(KeySource& source, KeyDecoder& decoder);

// The key wait: every key typed so far is discarded, then one key, any key, is awaited
// whole, so that none of its bytes is left behind. False at the end of input.
bool waitForFreshKey(KeySource& source, KeyDecoder& decoder);

}  // namespace qzx
