// How closely the tone player keeps its schedule on the host's clock and threads: for a
// long series of the program's own tones, the start of each tone against the series' start
// plus the lengths before it, and the series' length against the sum of its tones.
// Figures are counters in microseconds; a service tick is about 1716 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "console/ServiceTick.h"
#include "console/ToneService.h"
#include "host/Rendezvous.h"
#include "host/Sound.h"
#include "host/Thread.h"

namespace qzx {
namespace {

using host::Instant;

// Notes when the player tells it that a tone starts and when the series falls silent.
class StampingSpeaker final : public host::Speaker {
 public:
  StampingSpeaker(std::vector<Instant>& starts, Instant& silenced)
      : starts_(starts), silenced_(silenced) {}
  void startTone(std::uint16_t, std::uint16_t) override {
    starts_.push_back(host::monotonicClock().now());
  }
  void silence() override { silenced_ = host::monotonicClock().now(); }

 private:
  std::vector<Instant>& starts_;
  Instant& silenced_;
};

struct PlanTone {
  Integer frequency;
  Single duration;
  ServiceTicks serviceTicks;
};

// The program's three tones in turn: 16, 3 and 33 service ticks.
constexpr std::array kPlan{PlanTone{100, 0.5f, 16}, PlanTone{700, 0.07f, 3},
                           PlanTone{1000, 1.0f, 33}};

double microseconds(Instant span) { return double(span.count()) / 1000.0; }

void BM_ToneScheduleKeeping(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  double worstStartError = 0.0;
  double meanStartError = 0.0;
  double seriesLengthError = 0.0;
  double lateStarts = 0.0;  // more than one service tick after the schedule
  for (auto _ : state) {
    std::vector<Instant> starts;
    starts.reserve(count);
    Instant silenced{};
    auto rendezvous = host::makeRendezvous();
    ToneService service{host::monotonicClock(), *rendezvous};
    service.useSpeaker(std::make_unique<StampingSpeaker>(starts, silenced));
    host::Thread player;
    player.start([&service] { service.runPlayer(); });
    for (std::size_t k = 0; k < count; ++k) {
      service.play(kPlan[k % kPlan.size()].frequency, kPlan[k % kPlan.size()].duration);
    }
    service.waitUntilQuiet();
    service.quitPlayer();
    player.join();

    ServiceTicks scheduled = 0;
    double sum = 0.0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const double error = microseconds(starts[k] - instantOfTick(starts.front(), scheduled));
      worstStartError = std::max(worstStartError, error);
      if (error > microseconds(instantOfTick(Instant{}, 1))) ++lateStarts;
      sum += error;
      scheduled += kPlan[k % kPlan.size()].serviceTicks;
    }
    meanStartError = sum / double(starts.size());
    seriesLengthError = microseconds(silenced - instantOfTick(starts.front(), scheduled));
    state.counters["tones_started"] = double(starts.size());
  }
  state.counters["worst_start_error_us"] = worstStartError;
  state.counters["mean_start_error_us"] = meanStartError;
  state.counters["series_length_minus_sum_us"] = seriesLengthError;
  state.counters["late_starts"] = lateStarts;
  state.counters["service_tick_us"] = microseconds(instantOfTick(Instant{}, 1));
}

// 600 tones: about 18 seconds of sound per iteration.
BENCHMARK(BM_ToneScheduleKeeping)
    ->Arg(600)
    ->Iterations(2)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace qzx
