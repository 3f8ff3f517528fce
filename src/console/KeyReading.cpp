/*
 * Takes keys from the decoder first and reads the source only when it has none to give, so keys
 * that arrive in one read are handed out over successive calls. Both entry points share this loop
 * and differ in whether an ignored key ends it.
 */
#include "console/KeyReading.h"

namespace qzx {
namespace {

enum class Accept { KeysWithAByte, AnyKey };

bool accepted(const DecodedKey& key, Accept accept) {
  return accept == Accept::AnyKey || key.kind != KeyKind::Ignored;
}

std::optional<DecodedKey> nextKey(KeySource& source, KeyDecoder& decoder, Accept accept) {
  for (;;) {
    if (const auto key = decoder.next()) {
      if (accepted(*key, accept)) return key;
      continue;
    }
    std::optional<std::chrono::milliseconds> limit;
    // Without a held partial key the limit stays empty, and the read waits as long as it takes.
    if (decoder.holdsPartialKey()) limit = kEscapeWait;
    const std::optional<std::string> bytes = source.read(limit);
    if (bytes && !bytes->empty()) {
      decoder.feed(*bytes);
      continue;
    }
    // The wait ran out or the input ended: what is held is all there is of this key.
    const auto key = decoder.expire();
    // At the end of input a held Esc is still returned first.
    if (key && accepted(*key, accept)) return key;
    if (!bytes) return std::nullopt;
  }
}

}  // namespace

std::optional<Byte> readKeyByte(KeySource& source, KeyDecoder& decoder) {
  const auto key = nextKey(source, decoder, Accept::KeysWithAByte);
  if (!key) return std::nullopt;
  return key->byte;
}

bool waitForFreshKey(KeySource& source, KeyDecoder& decoder) {
  decoder.discard();
  source.discardTypeAhead();
  return nextKey(source, decoder, Accept::AnyKey).has_value();
}

}  // namespace qzx
