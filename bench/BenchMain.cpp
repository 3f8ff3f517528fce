// The benchmark program's entry. Every comparison is a ratio of two benchmarks, and a ratio
// is only sound when both sides see the same machine: the two are measured in many short
// repetitions, run in a random interleaved order, and compared by their medians. So the
// program runs interleaved with repetitions unless told otherwise (flags given on the
// command line come after these defaults and win), and it ends with the table of ratios
// from this one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// One comparison: the median time of the measured benchmark over that of its reference,
// against the limit the ratio must stay within. Both sides of a pair use the same clock.
struct Comparison {
  const char* measured;
  const char* reference;
  double limit;
  const char* what;
};

constexpr Comparison kComparisons[] = {
    {"BM_RecordTextRead", "BM_PlainBlockRead", 2.0, "reading record text, mixed file"},
    {"BM_RecordTextReadStrings", "BM_PlainBlockReadStrings", 2.0,
     "reading record text, program list of Strings"},
    {"BM_RecordTextWrite", "BM_PlainBlockWrite", 2.0, "writing record text"},
    {"BM_NulProgramListRefused", "BM_PlainBlockReadNul", 2.5,
     "a program list of NUL bytes refused"},
    {"BM_parseSingle/0", "BM_from_chars/0", 1.3, "parseSingle, whole range"},
    {"BM_parseSingle/1", "BM_from_chars/1", 1.3, "parseSingle, settings values"},
    {"BM_formatSingle/0", "BM_to_chars_scientific_6/0", 1.0, "formatSingle, whole range"},
    {"BM_formatSingle/1", "BM_to_chars_scientific_6/1", 1.0, "formatSingle, settings values"},
};

// The console report as usual, and beside it the median of every benchmark, for the
// table at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  ComparingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate) continue;
      if (run.aggregate_name != "median") continue;
      // The time each benchmark reports: real time where it asks for it (writing, which
      // waits for the disk), else the process's processor time, which counts the kernel's
      // work for its reads but not the time other processes take the processor away.
      const double time =
          run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      medians_[nameOf(run)] = time * multiplierOf(run.time_unit);
    }
  }

  void printComparisons() const {
    std::printf("\n%-48s %8s %6s\n", "ratio (medians of one interleaved run)", "measured", "limit");
    for (const Comparison& c : kComparisons) {
      const auto measured = medians_.find(c.measured);
      const auto reference = medians_.find(c.reference);
      if (measured == medians_.end() || reference == medians_.end()) continue;
      const double ratio = measured->second / reference->second;
      std::printf("%-48s %8.2f %6.2f%s\n", c.what, ratio, c.limit,
                  ratio <= c.limit ? "" : "  over the limit");
    }
  }

 private:
  static std::string nameOf(const Run& run) {
    if (run.run_name.args.empty()) return run.run_name.function_name;
    return run.run_name.function_name + "/" + run.run_name.args;
  }

  static double multiplierOf(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1.0;
    }
    return 1.0;
  }

  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments{argv[0]};
  std::string interleaved = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=15";
  std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.end(),
                   {interleaved.data(), repetitions.data(), aggregatesOnly.data()});
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printComparisons();
  benchmark::Shutdown();
  return 0;
}
