#!/usr/bin/env bash
# Builds the fuzz targets and runs each fuzz_<Name> for a bounded time on its seed corpus
# (fuzz/corpus/<Name>/); fails on the first crash, sanitizer report or failed check, and
# leaves the input that failed in build-fuzz/artifacts/.
# Usage: fuzz/run-all.sh [seconds per target, default 20]
set -euo pipefail
seconds=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name=${target##*/fuzz_}
  corpus=fuzz/corpus/$name
  # New inputs go to a scratch directory, so the committed corpus stays as it is.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  echo "== fuzz_$name for ${seconds}s"
  log=$artifacts/$name.log
  # The fuzzer's progress goes to its log; its closing figures, or the whole log on a
  # failure, to the output.
  if ! "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch" "$corpus" >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz_$name failed; the input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
  rm -rf "$scratch"
  trap - EXIT
done
