/*
 * Extracts the format and samples from a WAV file held in memory, and builds the ALSA
 * configuration that produces such a file. parseWav walks the chunks from byte 12 and stops after
 * the first data chunk.
 */
#include "support/Wav.h"

#include <algorithm>
#include <cstring>

namespace qzx::test {
namespace {

template <typename T>
T little(const std::string& bytes, std::size_t at) {
  T value{};
  // A value that would run past the end stays 0; memcpy copes with any alignment.
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

Wav parseWav(const std::string& bytes) {
  Wav wav;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return wav;
  }
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const auto size = little<std::uint32_t>(bytes, at + 4);
    if (id == "fmt ") {
      wav.channels = little<std::uint16_t>(bytes, at + 10);
      wav.rate = little<std::uint32_t>(bytes, at + 12);
      wav.bits = little<std::uint16_t>(bytes, at + 22);
    } else if (id == "data") {
      // Limits the declared size to the bytes present: 100 declared with 41 left gives 20 samples.
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      wav.samples.resize(count);
      if (count > 0) std::memcpy(wav.samples.data(), bytes.data() + at + 8, count * 2);
      break;
    }
    at += 8 + size;
  }
  return wav;
}

std::string alsaConfigurationWritingTo(const std::filesystem::path& wavFile) {
  return "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + wavFile.string() +
         "\"\n  format \"wav\"\n}\n";
}

}  // namespace qzx::test
