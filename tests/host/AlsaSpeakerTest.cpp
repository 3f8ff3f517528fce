// The sound path from playTone's rules to ALSA's default device, with ALSA writing what it
// is given into a WAV file (its file plugin over a null device, set up by a private ALSA
// configuration) and the test reading the square waves back: their frequencies from the
// zero crossings, their lengths and their order as queued, no gap between them.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/ToneService.h"
#include "host/Rendezvous.h"
#include "host/Thread.h"
#include "host/posix/Speakers.h"
#include "support/TempDir.h"
#include "support/Wav.h"

namespace qzx {
namespace {

constexpr std::uint32_t kRate = 48000;

struct PlayedTone {
  Integer frequency;
  Single duration;
  std::uint16_t serviceTicks;  // what the duration gives
};

// The device takes samples in real time and the player keeps it only a little ahead, as a
// speaker must: on a loaded machine a player at ordinary priority wakes too late and the
// device runs dry, a gap that says nothing about the samples. While a test plays, its thread
// and the player it starts (a new thread inherits the policy) run at a real-time priority,
// where the host grants one (root does); elsewhere they run as they are.
class RealTimePriority {
 public:
  RealTimePriority() {
    ::pthread_getschedparam(::pthread_self(), &policy_, &found_);
    sched_param lowest{};
    lowest.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    raised_ = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &lowest) == 0;
  }
  ~RealTimePriority() {
    if (raised_) ::pthread_setschedparam(::pthread_self(), policy_, &found_);
  }
  RealTimePriority(const RealTimePriority&) = delete;
  RealTimePriority& operator=(const RealTimePriority&) = delete;

 private:
  int policy_ = SCHED_OTHER;
  sched_param found_{};
  bool raised_ = false;
};

// A player like the program's, but on the ALSA speaker directly, whatever else the host has.
// A second series, if any, follows after the player has gone idle for a while.
void playThroughAlsa(const std::vector<PlayedTone>& tones,
                     const std::vector<PlayedTone>& afterAPause = {}) {
  const RealTimePriority whilePlaying;
  auto speaker = host::openAlsaSpeaker();
  ASSERT_NE(speaker, nullptr) << "the private ALSA configuration did not open";
  auto rendezvous = host::makeRendezvous();
  ToneService service{host::monotonicClock(), *rendezvous};
  service.useSpeaker(std::move(speaker));
  host::Thread player;
  ASSERT_TRUE(player.start([&service] { service.runPlayer(); }));
  for (const PlayedTone& tone : tones) service.play(tone.frequency, tone.duration);
  service.waitUntilQuiet();
  if (!afterAPause.empty()) {
    host::pauseFor(std::chrono::milliseconds{30});
    for (const PlayedTone& tone : afterAPause) service.play(tone.frequency, tone.duration);
    service.waitUntilQuiet();
  }
  service.quitPlayer();
  player.join();
}  // the speaker is released with the service: ALSA closes the file

std::uint64_t samplesAtTick(std::uint64_t ticks) { return ticks * 2048 * kRate / 1193182; }

class AlsaSpeakerToWav : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("asound.conf", test::alsaConfigurationWritingTo(dir_ / "played.wav"));
    ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ALSA_CONFIG_PATH"); }
  test::Wav played() const { return test::parseWav(dir_.read("played.wav")); }

  test::TempDir dir_;
};

TEST_F(AlsaSpeakerToWav, PlaysEachToneAtItsFrequencyForItsLengthInOrderWithoutAGap) {
  const std::vector<PlayedTone> tones{
      {1000, 1.0f, 33}, {440, 2.0f, 66}, {0, 0.5f, 16},   {700, 0.07f, 3},
      {2000, 1.0f, 33}, {100, 3.0f, 99}, {1000, 1.0f, 33}, {1000, 1.0f, 33}};
  playThroughAlsa(tones);
  const test::Wav wav = played();
  ASSERT_EQ(wav.channels, 1);
  ASSERT_EQ(wav.rate, kRate);
  ASSERT_EQ(wav.bits, 16);

  // The series starts after a short lead of silence; the first tone begins high.
  std::size_t start = 0;
  while (start < wav.samples.size() && wav.samples[start] == 0) ++start;
  ASSERT_LT(start, kRate / 10) << "lead of " << start << " samples";

  std::uint64_t ticks = 0;
  for (std::size_t k = 0; k < tones.size(); ++k) {
    const std::size_t from = start + samplesAtTick(ticks);
    ticks += tones[k].serviceTicks;
    const std::size_t to = start + samplesAtTick(ticks);
    ASSERT_LE(to, wav.samples.size()) << "tone " << k << " is cut short";
    const auto divisor =
        static_cast<std::uint16_t>(tones[k].frequency == 0 ? 0 : 1193180 / tones[k].frequency);
    if (divisor == 0) {
      for (std::size_t i = from; i < to; ++i) ASSERT_EQ(wav.samples[i], 0) << "tone " << k;
      continue;
    }
    // Every sample is high or low (no gap); the runs between zero crossings inside the
    // tone are half a period long, to the sample.
    const double halfPeriod = double(kRate) * divisor / 1193182 / 2;
    std::size_t runStart = from;
    for (std::size_t i = from; i < to; ++i) {
      ASSERT_NE(wav.samples[i], 0) << "gap in tone " << k << " at sample " << i;
      if (i > from && (wav.samples[i] > 0) != (wav.samples[i - 1] > 0)) {
        if (runStart > from) {
          EXPECT_NEAR(double(i - runStart), halfPeriod, 1.0) << "tone " << k << " at " << i;
        }
        runStart = i;
      }
    }
  }
  // Nothing after the last tone: the lengths add up to the series, sample for sample.
  EXPECT_EQ(wav.samples.size(), start + samplesAtTick(ticks));
}

// Runs of samples that are all silent or all sounding, as (sounding, length).
std::vector<std::pair<bool, std::size_t>> soundingRuns(const std::vector<std::int16_t>& samples) {
  std::vector<std::pair<bool, std::size_t>> runs;
  for (const std::int16_t sample : samples) {
    const bool sounding = sample != 0;
    if (runs.empty() || runs.back().first != sounding) runs.emplace_back(sounding, 0);
    ++runs.back().second;
  }
  return runs;
}

TEST_F(AlsaSpeakerToWav, ASeriesAfterAPauseIsHeardWholeAndApart) {
  playThroughAlsa({{1000, 1.0f, 33}, {1000, 1.0f, 33}}, {{700, 0.5f, 16}});
  const auto runs = soundingRuns(played().samples);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1], std::make_pair(true, std::size_t{samplesAtTick(66)}));
  EXPECT_FALSE(runs[2].first);
  EXPECT_EQ(runs[3], std::make_pair(true, std::size_t{samplesAtTick(16)}));
}

}  // namespace
}  // namespace qzx
