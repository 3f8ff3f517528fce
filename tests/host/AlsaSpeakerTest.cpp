// The sound path from playTone's rules to ALSA's default device, with ALSA writing what it
// is given into a WAV file (its file plugin over a null device, set up by a private ALSA
// configuration) and the test reading the square waves back: their frequencies from the
// zero crossings, their lengths and their order as queued, no gap between them. And a device
// that fails at each step of its opening, through a replaced call table: no speaker, and
// nothing of the library left held.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/ToneService.h"
#include "host/Rendezvous.h"
#include "host/Thread.h"
#include "host/posix/AlsaCalls.h"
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

class AlsaSpeaker_ToWav : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("asound.conf", test::alsaConfigurationWritingTo(dir_ / "played.wav"));
    ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ALSA_CONFIG_PATH"); }
  test::Wav played() const { return test::parseWav(dir_.read("played.wav")); }

  test::TempDir dir_;
};

TEST_F(AlsaSpeaker_ToWav, PlaysEachToneAtItsFrequencyForItsLengthInOrderWithoutAGap) {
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

TEST_F(AlsaSpeaker_ToWav, ASeriesAfterAPauseIsHeardWholeAndApart) {
  playThroughAlsa({{1000, 1.0f, 33}, {1000, 1.0f, 33}}, {{700, 0.5f, 16}});
  const auto runs = soundingRuns(played().samples);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1], std::make_pair(true, std::size_t{samplesAtTick(66)}));
  EXPECT_FALSE(runs[2].first);
  EXPECT_EQ(runs[3], std::make_pair(true, std::size_t{samplesAtTick(16)}));
}

// The opening of a made-up device that fails at one step.
enum class OpeningStep { Open, HardwareParams, SoftwareParams, ApplySoftwareParams, None };

struct Held {
  OpeningStep failing = OpeningStep::None;
  int opened = 0;
  int closed = 0;
  int softwareParamsMade = 0;
  int softwareParamsFreed = 0;
  int configurationsFreed = 0;
};
Held held;

// Handles that only the made-up calls see.
char madeUpDevice;
char madeUpSoftwareParams;
snd_pcm_t* madeUpPcm() { return reinterpret_cast<snd_pcm_t*>(&madeUpDevice); }

int failingAt(OpeningStep step) { return held.failing == step ? -EIO : 0; }

host::AlsaCalls madeUpCalls() {
  host::AlsaCalls calls = host::hostAlsaCalls();
  calls.open = [](snd_pcm_t** pcm, const char*, snd_pcm_stream_t, int) {
    if (held.failing == OpeningStep::Open) return -ENOENT;
    *pcm = madeUpPcm();
    ++held.opened;
    return 0;
  };
  calls.setParams = [](snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned, unsigned, int,
                       unsigned) { return failingAt(OpeningStep::HardwareParams); };
  calls.newSoftwareParams = [](snd_pcm_sw_params_t** params) {
    if (held.failing == OpeningStep::SoftwareParams) return -ENOMEM;
    *params = reinterpret_cast<snd_pcm_sw_params_t*>(&madeUpSoftwareParams);
    ++held.softwareParamsMade;
    return 0;
  };
  calls.currentSoftwareParams = [](snd_pcm_t*, snd_pcm_sw_params_t*) { return 0; };
  calls.setStartThreshold = [](snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t) { return 0; };
  calls.applySoftwareParams = [](snd_pcm_t*, snd_pcm_sw_params_t*) {
    return failingAt(OpeningStep::ApplySoftwareParams);
  };
  calls.freeSoftwareParams = [](snd_pcm_sw_params_t*) { ++held.softwareParamsFreed; };
  calls.drop = [](snd_pcm_t*) { return 0; };
  calls.close = [](snd_pcm_t*) {
    ++held.closed;
    return 0;
  };
  calls.freeConfiguration = [] {
    ++held.configurationsFreed;
    return 0;
  };
  return calls;
}

class AlsaSpeaker_Opening : public testing::TestWithParam<OpeningStep> {
 protected:
  void SetUp() override {
    held = Held{.failing = GetParam()};
    host::useAlsaCalls(madeUpCalls());
  }
  void TearDown() override { host::useAlsaCalls(host::hostAlsaCalls()); }
};

TEST_P(AlsaSpeaker_Opening, GivesASpeakerOnlyWhenEveryStepWorksAndLeavesNothingHeld) {
  {
    const auto speaker = host::openAlsaSpeaker();
    EXPECT_EQ(speaker != nullptr, GetParam() == OpeningStep::None);
  }
  EXPECT_EQ(held.closed, held.opened) << "the device left open";
  EXPECT_EQ(held.softwareParamsFreed, held.softwareParamsMade) << "software parameters leaked";
  EXPECT_EQ(held.configurationsFreed, 1) << "the library's configuration held, or freed twice";
}

std::string nameOfStep(const testing::TestParamInfo<OpeningStep>& step) {
  constexpr std::array kNames{"Open", "HardwareParams", "SoftwareParams", "ApplySoftwareParams",
                              "NoStep"};
  return kNames.at(static_cast<std::size_t>(step.param));
}

INSTANTIATE_TEST_SUITE_P(FailingAt, AlsaSpeaker_Opening,
                         testing::Values(OpeningStep::Open, OpeningStep::HardwareParams,
                                         OpeningStep::SoftwareParams,
                                         OpeningStep::ApplySoftwareParams, OpeningStep::None),
                         &nameOfStep);

}  // namespace
}  // namespace qzx
