// Any bytes from the terminal, fed to the key decoder in pieces that the data chooses: it
// never crashes, and whenever no more bytes come in time it lets go of every byte it holds
// (an unfinished key can never keep the key read waiting).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/KeyDecoder.h"

namespace {

void drain(qzx::KeyDecoder& decoder) {
  while (decoder.next()) {
  }
}

// A decoder that still holds bytes after this many expiries has lost its way.
constexpr int kMostExpiries = 64;

void expireAll(qzx::KeyDecoder& decoder) {
  for (int i = 0; decoder.holdsPartialKey(); ++i) {
    if (i == kMostExpiries) std::abort();
    (void)decoder.expire();
    drain(decoder);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzx::KeyDecoder decoder;
  if (size > 0 && (data[0] & 1) != 0) decoder.expectCursorReport();
  std::size_t at = size > 0 ? 1 : 0;
  while (at < size) {
    // The byte before each piece gives its length, as reads of 1 to 8 bytes; some pieces are
    // followed by a pause long enough for the decoder to give up on an unfinished key.
    const std::size_t piece = 1 + data[at] % 8;
    const bool pauseAfter = (data[at] & 0x80) != 0;
    ++at;
    const std::size_t length = piece < size - at ? piece : size - at;
    decoder.feed(std::string_view{reinterpret_cast<const char*>(data + at), length});
    at += length;
    drain(decoder);
    if (pauseAfter) expireAll(decoder);
  }
  expireAll(decoder);
  return 0;
}
