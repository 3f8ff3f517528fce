// Tones through Windows' wave output, as the program plays them: the tone service's player
// on the waveOut speaker, under Wine, whose ALSA driver hands the samples to a private ALSA
// configuration that writes them into a WAV file. The samples that sound are checked against
// the square wave the speaker renders, one for one: a block of the ring lost, repeated or
// played out of order shows as the first sample that differs. Silence is left out of the
// comparison, since the device may play silence between blocks it was given late.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "console/ToneService.h"
#include "host/Rendezvous.h"
#include "host/SquareWave.h"
#include "host/Thread.h"
#include "host/windows/Speakers.h"
#include "support/Wav.h"

namespace qzx {
namespace {

struct PlayedTone {
  Integer frequency;
  Single duration;
  std::uint16_t serviceTicks;  // what the duration gives
};

// No silent tone and no two of one frequency in a row, so that every sounding sample
// belongs to one tone.
const std::vector<PlayedTone> kTones{{1000, 1.0f, 33}, {440, 2.0f, 66}, {700, 0.07f, 3},
                                     {2000, 1.0f, 33}, {100, 3.0f, 99}, {1000, 0.5f, 16}};

std::vector<std::int16_t> soundingOnly(const std::vector<std::int16_t>& samples) {
  std::vector<std::int16_t> sounding;
  for (const std::int16_t sample : samples) {
    if (sample != 0) sounding.push_back(sample);
  }
  return sounding;
}

// The series as the speaker renders it for a device that takes everything at once.
std::vector<std::int16_t> renderedSeries() {
  host::SquareWave wave;
  std::vector<std::int16_t> samples;
  wave.beginSeries(0);
  for (const PlayedTone& tone : kTones) {
    wave.startTone(static_cast<std::uint16_t>(1193180 / tone.frequency), tone.serviceTicks);
    for (auto part = wave.pending(); !part.empty(); part = wave.pending()) {
      samples.insert(samples.end(), part.begin(), part.end());
      wave.taken(part.size());
    }
  }
  return samples;
}

std::string windowsPathOf(const char* hostPath) { return std::string{"Z:"} + hostPath; }

TEST(WaveOutSpeaker, EveryToneSoundsWholeInOrderWithNoSampleLostOrRepeated) {
  const char* wavPath = std::getenv("QZX_PLAYED_WAV");
  if (wavPath == nullptr) GTEST_SKIP() << "no private ALSA configuration for Wine's wave output";
  const std::string played = windowsPathOf(wavPath);
  ::DeleteFileA(played.c_str());
  {
    auto speaker = host::openWaveOutSpeaker();
    ASSERT_NE(speaker, nullptr) << "Wine's wave output did not open";
    auto rendezvous = host::makeRendezvous();
    ToneService service{host::monotonicClock(), *rendezvous};
    service.useSpeaker(std::move(speaker));
    host::Thread player;
    ASSERT_TRUE(player.start([&service] { service.runPlayer(); }));
    for (const PlayedTone& tone : kTones) service.play(tone.frequency, tone.duration);
    service.waitUntilQuiet();
    // The device plays behind the player: what it still holds is let out before the
    // speaker is released, which cuts off whatever still sounds.
    host::pauseFor(std::chrono::milliseconds{500});
    service.quitPlayer();
    player.join();
  }
  std::ifstream file(played, std::ios::binary);
  ASSERT_TRUE(file) << "nothing was written to " << played;
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  const test::Wav wav = test::parseWav(bytes);
  ASSERT_EQ(wav.channels, 1);
  ASSERT_EQ(wav.rate, host::SquareWave::kRate);
  ASSERT_EQ(wav.bits, 16);

  const std::vector<std::int16_t> expected = renderedSeries();
  const std::vector<std::int16_t> sounded = soundingOnly(wav.samples);
  const std::size_t common = std::min(expected.size(), sounded.size());
  std::size_t first = 0;
  while (first < common && expected[first] == sounded[first]) ++first;
  EXPECT_EQ(first, common) << "the first sounding sample that differs";
  EXPECT_EQ(sounded.size(), expected.size()) << "sounding samples";
}

}  // namespace
}  // namespace qzx
