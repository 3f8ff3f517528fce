// The tones of whole runs, as the program plays them through ALSA's default device into a
// WAV file: five low tones and two high ones for the settings file, then one short tone per
// program entry, in that order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/ProgramRun.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "support/Wav.h"

namespace qzx {
namespace {

constexpr double kServiceTickSeconds = 2048.0 / 1193182.0;

// The tones the program plays, by the half period of their square wave in samples.
struct Pitch {
  int hertz;
  double halfPeriodSamples;
};

double halfPeriodOf(int hertz, std::uint32_t rate) {
  const int divisor = 1193180 / hertz;
  return double(rate) * divisor / 1193182.0 / 2.0;
}

// Samples of each pitch and the sample where each was first heard. A run of samples of one
// sign half a period long (to within a sample and a half) belongs to that pitch; a shorter
// run, cut where a tone starts or ends, belongs to the pitch of the run before it.
struct Heard {
  std::map<int, double> serviceTicks;
  std::map<int, std::size_t> firstSample;
};

std::size_t runEnd(const std::vector<std::int16_t>& samples, std::size_t at) {
  const auto sign = [](std::int16_t s) { return (s > 0) - (s < 0); };
  std::size_t end = at;
  while (end < samples.size() && sign(samples[end]) == sign(samples[at])) ++end;
  return end;
}

Heard analyse(const test::Wav& wav) {
  const std::vector<Pitch> pitches{{100, halfPeriodOf(100, wav.rate)},
                                   {700, halfPeriodOf(700, wav.rate)},
                                   {1000, halfPeriodOf(1000, wav.rate)}};
  Heard heard;
  const double samplesPerTick = wav.rate * kServiceTickSeconds;
  int current = 0;
  for (std::size_t at = 0, end = 0; at < wav.samples.size(); at = end) {
    end = runEnd(wav.samples, at);
    if (wav.samples[at] == 0) continue;
    const double length = double(end - at);
    for (const Pitch& pitch : pitches) {
      if (std::abs(pitch.halfPeriodSamples - length) <= 1.5) {
        current = pitch.hertz;
        heard.firstSample.try_emplace(current, at);
      }
    }
    if (current != 0) heard.serviceTicks[current] += length / samplesPerTick;
  }
  return heard;
}

class ToneRun : public testing::Test {
 protected:
  void SetUp() override {
    if (std::filesystem::exists("/dev/input/by-path") || std::filesystem::exists("/dev/input/event0")) {
      // The program prefers a PC speaker where the host has one; the WAV would stay empty.
      hasInputDevices_ = true;
    }
    dir_.write("asound.conf", test::alsaConfigurationWritingTo(dir_ / "played.wav"));
    test::putVersion10Examples(dir_);
  }

  // On a terminal, answered a moment after the prompt, as a user would.
  test::Wav run(std::vector<std::string> arguments) {
    test::PtyRun run({.arguments = std::move(arguments),
                      .directory = dir_.path(),
                      .environment = {"ALSA_CONFIG_PATH=" + (dir_ / "asound.conf").string()}});
    EXPECT_TRUE(run.waitForText("Hit Q to abort"));
    run.pumpFor(std::chrono::milliseconds(300));
    run.send("x");
    EXPECT_EQ(run.waitForExit(), std::optional<int>{0});
    EXPECT_TRUE(run.waitForText("Finished!"));
    return test::parseWav(dir_.exists("played.wav") ? dir_.read("played.wav") : "");
  }

  test::TempDir dir_;
  bool hasInputDevices_ = false;
};

TEST_F(ToneRun, BothFilesSoundSevenSettingsTonesThenOnePerEntry) {
  // Twelve program entries in the example list: 36 service ticks of 700 Hz. The last
  // playTone returns with two tones still to sound, which the end of the run may cut off.
  dir_.write("PROGRAMS.DAT", test::readFile(QZX_SOURCE_DIR "/examples/version-1.0/PROGRAMS.DAT"));
  const test::Wav wav = run({});
  // A skip everywhere: a PC speaker is sound the test cannot record, on any machine.
  if (wav.samples.empty() && hasInputDevices_) GTEST_SKIP() << "the tones went to a PC speaker";
  ASSERT_EQ(wav.rate, 48000u);
  const Heard heard = analyse(wav);
  EXPECT_NEAR(heard.serviceTicks.at(100), 5 * 16, 3) << "five low tones of 16 ticks";
  EXPECT_NEAR(heard.serviceTicks.at(1000), 2 * 33, 3) << "two high tones of 33 ticks";
  EXPECT_GE(heard.serviceTicks.at(700), 10 * 3 - 1.5) << "a short tone per entry";
  EXPECT_LE(heard.serviceTicks.at(700), 12 * 3 + 1.5);
  EXPECT_LT(heard.firstSample.at(100), heard.firstSample.at(1000));
  EXPECT_LT(heard.firstSample.at(1000), heard.firstSample.at(700));
}

TEST_F(ToneRun, TheSettingsFileAloneMayEndBeforeItsHighTones) {
  const test::Wav wav = run({"/M"});
  // A skip everywhere: a PC speaker is sound the test cannot record, on any machine.
  if (wav.samples.empty() && hasInputDevices_) GTEST_SKIP() << "the tones went to a PC speaker";
  Heard heard = analyse(wav);
  EXPECT_NEAR(heard.serviceTicks.at(100), 5 * 16, 3);
  // The last playTone returns as the first high tone starts, with the second waiting; the
  // end of the run that follows at once may cut both off.
  EXPECT_LE(heard.serviceTicks[1000], 66 + 3);
  EXPECT_EQ(heard.serviceTicks.count(700), 0u);
}

TEST_F(ToneRun, AnAbortSoundsNothing) {
  const auto result = test::runRedirected(
      {.arguments = {},
       .standardInput = "q",
       .directory = dir_.path(),
       .environment = {"ALSA_CONFIG_PATH=" + (dir_ / "asound.conf").string()}});
  EXPECT_EQ(result.exitCode, 0);
  const test::Wav wav = test::parseWav(dir_.exists("played.wav") ? dir_.read("played.wav") : "");
  EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(), [](auto s) { return s == 0; }));
}

}  // namespace
}  // namespace qzx
