// The tone player on a clock the test moves by hand: what the speaker is told and when,
// where playTone returns under the foreground rule, the cut-off, and the player routine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ServiceTick.h"
#include "console/TonePlayer.h"
#include "console/ToneService.h"
#include "failure/RaiseError.h"
#include "support/RunReset.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

using host::Instant;

// Starts far from zero so that a series origin of 0 would show.
constexpr Instant kStart{1'000'000'007};

class HandClock final : public host::Clock {
 public:
  Instant now() override { return now_; }
  void moveTo(Instant instant) { now_ = std::max(now_, instant); }
  ServiceTicks ticks() const { return ticksBetween(kStart, now_); }
  void moveToTick(ServiceTicks tick) { moveTo(instantOfTick(kStart, tick)); }

 private:
  Instant now_ = kStart;
};

// Single-threaded: a wait moves the clock to its deadline. A wait without one would never
// end (nothing else runs), unless the test gives it something to do.
class HandRendezvous final : public host::Rendezvous {
 public:
  explicit HandRendezvous(HandClock& clock) : clock_(clock) {}
  void lock() override {}
  void unlock() override {}
  void waitForWake(Instant deadline) override {
    if (deadline != host::kNever) return clock_.moveTo(deadline);
    if (!onEndlessWait) throw std::logic_error("an endless wait");
    onEndlessWait();
  }
  void wakeAll() override {}
  std::function<void()> onEndlessWait;

 private:
  HandClock& clock_;
};

struct Event {
  std::string what;  // start, feed, silence, cutOff
  ServiceTicks tick;
  std::uint16_t divisor = 0;
  std::uint16_t serviceTicks = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << event.what << "@" << event.tick << "(" << event.divisor << ","
             << event.serviceTicks << ")";
}

class RecordingSpeaker final : public host::Speaker {
 public:
  RecordingSpeaker(HandClock& clock, std::vector<Event>& log) : clock_(clock), log_(log) {}
  void startTone(std::uint16_t divisor, std::uint16_t ticks) override {
    log_.push_back({"start", clock_.ticks(), divisor, ticks});
  }
  void keepSounding() override { log_.push_back({"feed", clock_.ticks()}); }
  void silence() override { log_.push_back({"silence", clock_.ticks()}); }
  void cutOff() override { log_.push_back({"cutOff", clock_.ticks()}); }

 private:
  HandClock& clock_;
  std::vector<Event>& log_;
};

constexpr std::uint16_t k100Hz = 11931;
constexpr std::uint16_t k700Hz = 1704;
constexpr std::uint16_t k1000Hz = 1193;

class TonePlayer_OnHandClock : public testing::Test {
 protected:
  TonePlayer_OnHandClock() { service.useSpeaker(std::make_unique<RecordingSpeaker>(clock, log)); }
  ~TonePlayer_OnHandClock() override { test::forgetFailure(); }

  // Plays the tone and gives the tick at which playTone returned.
  ServiceTicks play(Integer frequency, Single duration) {
    service.play(frequency, duration);
    return clock.ticks();
  }

  std::vector<Event> starts() const {
    std::vector<Event> only;
    for (const Event& event : log) {
      if (event.what != "feed") only.push_back(event);
    }
    return only;
  }

  HandClock clock;
  HandRendezvous rendezvous{clock};
  ToneService service{clock, rendezvous};
  std::vector<Event> log;
};

TEST_F(TonePlayer_OnHandClock, FiveLowTonesSoundAsOneContinuousEightyTicks) {
  std::vector<ServiceTicks> returns;
  for (int i = 0; i < 5; ++i) returns.push_back(play(100, 0.5f));
  service.waitUntilQuiet();

  // Each waits until the sounding tone has one tick left, or until fewer than two wait.
  EXPECT_EQ(returns, (std::vector<ServiceTicks>{0, 15, 15, 31, 47}));
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, k100Hz, 16},
                                          {"start", 16, k100Hz, 16},
                                          {"start", 32, k100Hz, 16},
                                          {"start", 48, k100Hz, 16},
                                          {"start", 64, k100Hz, 16},
                                          {"silence", 80}}));
}

TEST_F(TonePlayer_OnHandClock, TheSettingsFilePlanFollowsWithoutAGap) {
  std::vector<ServiceTicks> returns;
  for (int i = 0; i < 5; ++i) returns.push_back(play(100, 0.5f));
  for (int i = 0; i < 2; ++i) returns.push_back(play(1000, 1.0f));
  service.waitUntilQuiet();

  EXPECT_EQ(returns, (std::vector<ServiceTicks>{0, 15, 15, 31, 47, 63, 79}));
  const std::vector<Event> expected{
      {"start", 0, k100Hz, 16},    {"start", 16, k100Hz, 16},   {"start", 32, k100Hz, 16},
      {"start", 48, k100Hz, 16},   {"start", 64, k100Hz, 16},   {"start", 80, k1000Hz, 33},
      {"start", 113, k1000Hz, 33}, {"silence", 146}};
  EXPECT_EQ(starts(), expected);
}

TEST_F(TonePlayer_OnHandClock, TonesSoundInTheOrderQueuedEachAtTheEndOfTheOneBefore) {
  play(37, 1.0f);
  play(0, 0.5f);        // a silent tone keeps its place and its length
  play(32767, 0.07f);
  play(700, 2.0f);
  service.waitUntilQuiet();
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, 32248, 33},
                                          {"start", 33, 0, 16},
                                          {"start", 49, 36, 3},
                                          {"start", 52, k700Hz, 66},
                                          {"silence", 118}}));
}

TEST_F(TonePlayer_OnHandClock, ATonePlayedAfterTheQueueRanEmptyBeginsANewSeriesThen) {
  play(700, 0.07f);
  service.waitUntilQuiet();
  clock.moveTo(instantOfTick(kStart, 10) + Instant{123});  // between two ticks
  play(700, 0.07f);
  play(700, 0.07f);
  service.waitUntilQuiet();
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, k700Hz, 3},
                                          {"silence", 3},
                                          {"start", 10, k700Hz, 3},
                                          {"start", 13, k700Hz, 3},
                                          {"silence", 16}}));
}

TEST_F(TonePlayer_OnHandClock, NoDriftOverALongSeries) {
  // 1000 tones of 3 ticks: the last ends at tick 3000 exactly, not one tick off.
  for (int i = 0; i < 1000; ++i) play(700, 0.07f);
  service.waitUntilQuiet();
  EXPECT_EQ(log.back(), (Event{"silence", 3000}));
  EXPECT_EQ(log[log.size() - 2], (Event{"start", 2997, k700Hz, 3}));
}

TEST_F(TonePlayer_OnHandClock, ZeroDurationCutsOffAndDropsEverything) {
  play(100, 0.5f);
  play(100, 0.5f);
  play(100, 0.5f);  // at tick 15: one sounds, two wait
  play(100, 0.0f);
  service.waitUntilQuiet();
  EXPECT_EQ(clock.ticks(), 15u) << "nothing was left to wait for";
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, k100Hz, 16}, {"cutOff", 15}}));

  play(1000, 1.0f);  // the player starts afresh
  service.waitUntilQuiet();
  EXPECT_EQ(starts().back(), (Event{"silence", 48}));
}

TEST_F(TonePlayer_OnHandClock, StopCutsOffTheSoundingToneAndDropsTheWaiting) {
  play(1000, 1.0f);
  play(700, 0.07f);
  play(700, 0.07f);  // at tick 32: one sounds, two wait
  service.stop();
  service.stop();  // twice is harmless
  service.waitUntilQuiet();
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, k1000Hz, 33},
                                          {"cutOff", 32},
                                          {"cutOff", 32}}));
}

TEST_F(TonePlayer_OnHandClock, TooShortAToneDoesNothingNotEvenTheFrequencyCheck) {
  play(700, 0.5f);
  EXPECT_EQ(play(1, 0.01f), 0u);
  EXPECT_EQ(play(700, 0.01f), 0u);
  service.waitUntilQuiet();
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, k700Hz, 16}, {"silence", 16}}));
}

TEST_F(TonePlayer_OnHandClock, TheFrequencyIsCheckedAfterTheForegroundWait) {
  play(100, 0.5f);
  try {
    play(36, 0.5f);
    FAIL() << "no failure raised";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, error::IllegalFunctionCall);
  }
  EXPECT_EQ(clock.ticks(), 15u) << "the wait came first";
  service.waitUntilQuiet();
  EXPECT_EQ(starts(), (std::vector<Event>{{"start", 0, k100Hz, 16}, {"silence", 16}}));
}

TEST_F(TonePlayer_OnHandClock, ABadDurationFailsAtOnceAndQueuesNothing) {
  play(100, 0.5f);
  for (const Single duration : {-0.5f, 65536.0f}) {
    try {
      play(100, duration);
      ADD_FAILURE() << "no failure raised for " << duration;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.code, error::IllegalFunctionCall);
    }
    test::forgetFailure();
  }
  EXPECT_EQ(clock.ticks(), 0u) << "no wait before the duration checks";
  service.waitUntilQuiet();
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(TonePlayer_OnHandClock, ThePlayerEndsTheToneOnTimeAndFeedsTheSpeakerWhileItSounds) {
  play(1000, 1.0f);
  play(700, 0.07f);  // returns at tick 32
  rendezvous.onEndlessWait = [this] { service.quitPlayer(); };
  service.runPlayer();  // returns when the queue is empty and the player idles
  EXPECT_EQ(log, (std::vector<Event>{{"start", 0, k1000Hz, 33},
                                     {"feed", 32},
                                     {"start", 33, k700Hz, 3},
                                     {"feed", 33},
                                     {"silence", 36}}));
}

TEST_F(TonePlayer_OnHandClock, ThePlayerFeedsTheSpeakerEveryEightTicksOfALongTone) {
  play(1000, 1.0f);
  rendezvous.onEndlessWait = [this] { service.quitPlayer(); };
  service.runPlayer();
  EXPECT_EQ(log, (std::vector<Event>{{"start", 0, k1000Hz, 33},
                                     {"feed", 0},
                                     {"feed", 8},
                                     {"feed", 16},
                                     {"feed", 24},
                                     {"feed", 32},
                                     {"silence", 33}}));
}

// The program's own player, on the host's clock and threads. Sound goes to ALSA's null
// device so that the test is quiet wherever it runs.
class TonePlayer_Program : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("asound.conf", "pcm.!default { type null }\n");
    ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
  }
  void TearDown() override {
    stopTones();
    ::unsetenv("ALSA_CONFIG_PATH");
    test::forgetFailure();
  }
  test::TempDir dir_;
};

TEST_F(TonePlayer_Program, WaitForTonesToEndReturnsAfterTheQueuedTonesHaveSounded) {
  const Instant before = host::monotonicClock().now();
  playTone(1000, 1.0f);
  playTone(700, 0.07f);
  waitForTonesToEnd();
  EXPECT_GE(host::monotonicClock().now(), instantOfTick(before, 36));
  waitForTonesToEnd();  // nothing sounds: returns at once
}

TEST_F(TonePlayer_Program, StopTonesIsSafeBeforeDuringAndAfterTheTones) {
  stopTones();
  playTone(100, 1000.0f);  // about a minute, cut off at once
  stopTones();
  stopTones();
  waitForTonesToEnd();  // nothing is left
  playTone(100, 0.5f);  // and the player comes back
  waitForTonesToEnd();
}

TEST_F(TonePlayer_Program, PlayToneRaisesIllegalFunctionCall) {
  for (const auto& [frequency, duration] :
       {std::pair<Integer, Single>{100, -1.0f}, {36, 1.0f}, {-5, 1.0f}}) {
    try {
      playTone(frequency, duration);
      ADD_FAILURE() << frequency << " Hz, " << duration;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.code, error::IllegalFunctionCall);
    }
    test::forgetFailure();
  }
}

}  // namespace
}  // namespace qzx
