// The whole program on version 1.0 data, with a silent speaker (ALSA's null device), against
// the limits its tones set. The run is paced by its tones and by nothing else: after the key,
// the last playTone returns where the foreground rule lets it (the tone two before the last
// has one service tick left), and the run ends soon after, cutting the last tones short.
//
// The moments are taken from outside the program. The key is written when the prompt has
// arrived. The last playTone's return is taken as the moment the program list's new file is
// complete (inotify): its last write, which follows the last tone's record without waiting
// for anything. A new file written without a name shows no writes in its directory; its
// first event is its naming, after its flush, so there the flush counts as lateness. The end
// is the program's exit.
//
// Counters, in milliseconds after the key: last_tone_return_ms against rule_last_return_ms
// (late_ms is the difference, the worst of the runs), exit_ms, exit_after_last_return_ms
// (the worst of the runs), split into the last file's flush and rename and the end sequence
// after the closing message, and the sum of the tones' lengths for scale.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/Launcher.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Service ticks of the program's tones: 100 Hz for 0.5 clock ticks, 1000 Hz for 1, and
// 700 Hz for 0.07, one per program entry.
constexpr int kLowTone = 16;
constexpr int kHighTone = 33;
constexpr int kEntryTone = 3;
constexpr double kServiceTickMs = 2048.0 / 1193182.0 * 1000.0;

std::vector<int> tonePlan(bool settingsFile, int entries) {
  std::vector<int> plan;
  if (settingsFile) {
    plan.insert(plan.end(), 5, kLowTone);
    plan.insert(plan.end(), 2, kHighTone);
  }
  plan.insert(plan.end(), static_cast<std::size_t>(entries), kEntryTone);
  return plan;
}

// The foreground rule: a tone is queued once the tone two before it has one service tick
// left, so the last one returns one tick before the end of the tone two before it.
double ruleLastReturnMs(const std::vector<int>& plan) {
  if (plan.size() <= 2) return 0.0;
  int ticks = 0;
  for (std::size_t k = 0; k + 2 < plan.size(); ++k) ticks += plan[k];
  return (ticks - 1) * kServiceTickMs;
}

double sumMs(const std::vector<int>& plan) {
  int ticks = 0;
  for (const int t : plan) ticks += t;
  return ticks * kServiceTickMs;
}

// A program list of the given number of entries, the examples' entries over and over.
std::string exampleList() { return qzx::test::exampleFile("version-1.0", "PROGRAMS.DAT"); }

std::string programList(int entries) {
  const std::string examples = exampleList();
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < examples.size();) {
    const std::size_t end = examples.find("\r\n", at);
    lines.push_back(examples.substr(at, end - at + 2));
    at = end + 2;
  }
  std::string list;
  for (int k = 0; k < entries; ++k) list += lines[static_cast<std::size_t>(k) % lines.size()];
  return list;
}

int exampleEntries() {
  const std::string examples = exampleList();
  int lines = 0;
  for (std::size_t at = 0; (at = examples.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// A fresh directory whose ALSA configuration makes the default device a null one.
struct RunDirectory : qzx::test::TempDir {
  RunDirectory() { write("asound.conf", "pcm.!default { type null }\n"); }
};

struct RunTimes {
  double lastToneReturnMs = 0;
  double renamedMs = 0;  // the last file put in its place
  double closingMessageMs = 0;
  double exitMs = 0;
  bool ok = false;
};

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

bool isReplacementName(const char* name) { return std::string_view{name}.starts_with("QZ"); }

RunTimes runOnce(const RunDirectory& dir, const std::vector<std::string>& arguments,
                 const std::string& settings, const std::string& list) {
  dir.write("QZX.DAT", settings);
  dir.write("PROGRAMS.DAT", list);
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(watch, dir.path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO);
  // Its own session (no terminal), standard input and output pipes, the data in its current
  // directory, ALSA's default device a null one.
  qzx::test::LaunchedProcess run(
      {.arguments = arguments,
       .directory = dir.path(),
       .environment = {"ALSA_CONFIG_PATH=" + (dir.path() / "asound.conf").string()},
       .input = qzx::test::Input::OpenPipe,
       .errors = qzx::test::Output::Nowhere});

  RunTimes times;
  std::optional<Clock::time_point> key;
  std::optional<Clock::time_point> closingMessage;
  Clock::time_point lastWrite{};
  Clock::time_point lastRename{};
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (run.outputHandle() >= 0 && Clock::now() < deadline) {
    const bool watched = run.pump(std::chrono::milliseconds(100), watch);
    const Clock::time_point now = Clock::now();
    if (watched) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len == 0) {
        } else if ((event->mask & (IN_MODIFY | IN_CREATE)) && isReplacementName(event->name)) {
          lastWrite = now;
        } else if (event->mask & IN_MOVED_TO) {
          lastRename = now;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    const std::string& output = run.output();
    if (!closingMessage && output.find("Finished!") != std::string::npos) closingMessage = now;
    if (!key && output.find("any other key to begin...") != std::string::npos) {
      key = Clock::now();
      if (!run.send("x")) break;
    }
  }
  const bool outputEnded = run.outputHandle() < 0;
  const std::optional<int> status = run.wait(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration{})));
  const Clock::time_point exited = Clock::now();
  ::close(watch);
  const std::string& output = run.output();
  times.ok = key && outputEnded && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 &&
             output.find("Finished!") != std::string::npos && lastWrite != Clock::time_point{};
  if (times.ok) {
    times.lastToneReturnMs = msBetween(*key, lastWrite);
    times.renamedMs = msBetween(*key, lastRename);
    times.closingMessageMs = msBetween(*key, *closingMessage);
    times.exitMs = msBetween(*key, exited);
  }
  return times;
}

// Arguments: 0 both files, 1 the settings file only (/M); the program list's entries (-1:
// the examples as they are).
void BM_ConversionRun(benchmark::State& state) {
  const bool settingsOnly = state.range(0) == 1;
  const int entries = state.range(1) < 0 ? exampleEntries() : static_cast<int>(state.range(1));
  const std::string settings = qzx::test::exampleFile("version-1.0", "QZX.DAT");
  const std::string list = programList(entries);
  const std::vector<int> plan = tonePlan(true, settingsOnly ? 0 : entries);
  const std::vector<std::string> arguments =
      settingsOnly ? std::vector<std::string>{"/M"} : std::vector<std::string>{};
  RunDirectory dir;
  double lastReturnSum = 0, exitSum = 0, worstLate = -1e9, worstEndGap = 0, worstCommit = 0,
         worstEndSequence = 0;
  for (auto _ : state) {
    const RunTimes times = runOnce(dir, arguments, settings, list);
    if (!times.ok) {
      state.SkipWithError("the run did not finish as expected");
      break;
    }
    state.SetIterationTime(times.exitMs / 1000.0);
    lastReturnSum += times.lastToneReturnMs;
    exitSum += times.exitMs;
    worstLate = std::max(worstLate, times.lastToneReturnMs - ruleLastReturnMs(plan));
    worstEndGap = std::max(worstEndGap, times.exitMs - times.lastToneReturnMs);
    worstCommit = std::max(worstCommit, times.renamedMs - times.lastToneReturnMs);
    worstEndSequence = std::max(worstEndSequence, times.exitMs - times.closingMessageMs);
  }
  const double runs = double(state.iterations());
  state.counters["tones"] = double(plan.size());
  state.counters["tones_sum_ms"] = sumMs(plan);
  state.counters["rule_last_return_ms"] = ruleLastReturnMs(plan);
  state.counters["last_tone_return_ms"] = lastReturnSum / runs;
  state.counters["worst_late_ms"] = worstLate;
  state.counters["exit_ms"] = exitSum / runs;
  state.counters["worst_exit_after_last_return_ms"] = worstEndGap;
  state.counters["worst_flush_and_rename_ms"] = worstCommit;
  state.counters["worst_closing_message_to_exit_ms"] = worstEndSequence;
}

BENCHMARK(BM_ConversionRun)
    ->ArgNames({"settings_only", "entries"})
    ->Args({1, -1})
    ->Args({0, -1})
    ->Args({0, 40})
    ->Iterations(10)
    ->Repetitions(1)  // compared with its limits, not with another benchmark
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
