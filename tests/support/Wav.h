#pragma once
// The 16-bit PCM WAV files that ALSA's file plugin writes, read back for the tone tests, and
// the private ALSA configuration that sends the default device there.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qzx::test {

struct Wav {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;
};

Wav parseWav(const std::string& bytes);

// An ALSA configuration whose default PCM writes everything played into the WAV file,
// over a null device, at whatever pace it is given.
std::string alsaConfigurationWritingTo(const std::filesystem::path& wavFile);

}  // namespace qzx::test
