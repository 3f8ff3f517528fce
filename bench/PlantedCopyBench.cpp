// The memory of a whole run whose data file has, under the name its rollback copy takes, a
// file that another user planted in the sticky directory that holds it: none (for scale), a
// forgery whose header claims 2 GiB on a sparse file that long, and a tiny damaged one. The
// data files are written in place (each has a second link), so the run also makes a copy of
// its own. The figure is the program's peak resident memory, from the small launcher that
// measures it; the time is reported as the run takes it, not compared.
//
// Counters: peak_kib (the most any run held), planted_bytes (the planted file's length), and
// converted (1 when every run converted the settings file, 0 when one stopped short).
// Needs root, to act as two other users; skipped otherwise.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rewrite/RollbackFormat.h"
#include "support/ForgedCopy.h"
#include "support/Launcher.h"
#include "support/TempDir.h"

namespace {

using qzx::test::TempDir;

constexpr unsigned kVictim = 4711;
constexpr unsigned kPlanter = 4712;
constexpr std::uint64_t kTwoGigabytes = 2ull << 30;

enum class Planted { Nothing, TwoGigabyteClaim, TinyDamaged };

// The version 1.0 examples, each with a second link, the victim's, in a directory like /tmp.
void putVictimsFiles(const TempDir& dir) {
  std::filesystem::permissions(dir.path(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  qzx::test::putVersion10Examples(dir);
  for (const char* name : {"QZX.DAT", "PROGRAMS.DAT"}) {
    std::filesystem::create_hard_link(dir / name, dir / (std::string("LINK.") + name));
    if (::chown((dir / name).c_str(), kVictim, kVictim) != 0) throw std::runtime_error("chown");
  }
}

// The planted file's length.
std::uint64_t plant(const TempDir& dir, Planted what) {
  if (what == Planted::Nothing) return 0;
  const std::filesystem::path path = dir / qzx::test::rollbackCopyNameOf(dir / "QZX.DAT");
  if (what == Planted::TwoGigabyteClaim) {
    const std::string header = qzx::test::forgedRollbackCopy(dir / "QZX.DAT", kTwoGigabytes, "");
    qzx::test::writeFile(path, header);
    std::filesystem::resize_file(path, header.size() + kTwoGigabytes);
  } else {
    qzx::test::writeFile(path,
                         qzx::test::forgedRollbackCopy(dir / "QZX.DAT", 16, std::string(17, 'y')));
  }
  if (::chown(path.c_str(), kPlanter, kPlanter) != 0) throw std::runtime_error("chown");
  return std::filesystem::file_size(path);
}

// The victim's run under the measuring launcher: its peak memory in KiB, or -1.
long victimsRunKilobytes(const TempDir& dir, const TempDir& state) {
  TempDir reports;
  const std::filesystem::path report = reports / "peak";
  std::vector<std::string> under{QZX_PEAK_MEMORY, report.string()};
  const std::vector<std::string> asVictim = qzx::test::asUser(kVictim, kVictim);
  under.insert(under.end(), asVictim.begin(), asVictim.end());
  qzx::test::LaunchedProcess run({.directory = dir.path(),
                                  .environment = {"XDG_STATE_HOME=" + state.path().string()},
                                  .inputBytes = "x",
                                  .output = qzx::test::Output::Nowhere,
                                  .errors = qzx::test::Output::Nowhere,
                                  .runUnder = under});
  const auto status = run.wait(std::chrono::seconds(120));
  if (!status || qzx::test::exitCodeOf(*status) != 0) return -1;
  std::ifstream figures(report);
  long kilobytes = -1;
  figures >> kilobytes;
  return kilobytes;
}

void BM_PlantedCopyRun(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root, to act as two other users");
    return;
  }
  const auto what = static_cast<Planted>(state.range(0));
  long peak = 0;
  std::uint64_t planted = 0;
  bool converted = true;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    TempDir home;
    putVictimsFiles(dir);
    planted = plant(dir, what);
    ::chown(home.path().c_str(), kVictim, kVictim);
    state.ResumeTiming();
    const long kilobytes = victimsRunKilobytes(dir, home);
    if (kilobytes < 0) {
      state.SkipWithError("the run did not end by itself");
      return;
    }
    peak = std::max(peak, kilobytes);
    converted = converted && qzx::test::readFile(dir / "QZX.DAT").ends_with("\r\n11,1,7,1,0\r\n");
  }
  state.counters["peak_kib"] = double(peak);
  state.counters["planted_bytes"] = double(planted);
  state.counters["converted"] = converted ? 1.0 : 0.0;
}

BENCHMARK(BM_PlantedCopyRun)
    ->ArgName("planted")
    ->Arg(int(Planted::Nothing))
    ->Arg(int(Planted::TwoGigabyteClaim))
    ->Arg(int(Planted::TinyDamaged))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
