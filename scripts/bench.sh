#!/bin/bash
# Builds and runs every benchmark and writes a Markdown report with one section per area.
# Usage: bash scripts/bench.sh
#   KELMORA_BENCH_DIR  where to build and write (default build/bench; report: report.md there)
# Benchmarks are never part of the test suite: their figures are ratios, not pass or fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="${KELMORA_BENCH_DIR:-$top/build/bench}"
report="$out/report.md"
bash "$top/scripts/install-deps.sh"
mkdir -p "$out"

# One function per area; each appends its section to "$report". Add an area by writing its
# function and naming it in `areas` below.

# The XML reader in the native build, optimised and without sanitizers, against its peers.
bench_xml() {
  local build="$out/native"
  cmake -S "$top/native" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELMORA_SANITIZE=OFF \
        -DKELMORA_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target xml_bench -j "$(nproc)"
  "$build/bench/xml_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_min_time=0.3 --benchmark_out="$out/xml_bench.json" \
      --benchmark_out_format=json
  python3 "$top/native/bench/xml_report.py" "$out/xml_bench.json" >> "$report"
}

# The plug-in cross-built and run under Wine: archive table build, read path, the
# performance counter, start-up and memory, and the checker at 17,000 patch files. Each program prints its own section.
bench_wine() {
  local build="$out/wine"
  local run="$top/tools/wine-run"
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  step="bench_wine: build"
  cmake --build "$build" -j "$(nproc)" --target bench_afs_table bench_afs_live bench_read_path bench_startup \
        bench_speed bench_checker bench_launcher bench_plans bench_log
  # A persistent wineserver in this build folder's own prefix, ended when the script
  # exits: a test run beside this one has a prefix of its own and is never touched.
  export WINEPREFIX="$build/wine-prefix"
  wineserver -p >/dev/null 2>&1 </dev/null &
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  "$run" cmd /c exit >/dev/null 2>&1 </dev/null || true

  step="bench_wine: bench_afs_table.exe"
  "$run" "$build/bench/bench_afs_table.exe" 15 >> "$report"
  step="bench_wine: bench_afs_live.exe"
  "$run" "$build/bench/bench_afs_live.exe" 15 >> "$report"
  # The build before a handed size bound its request and files being written were refused,
  # for the read path's side-by-side figures: its own read-path program, built from that
  # commit's files in a folder of its own.
  local reference_commit=eceee96
  local reference="$out/reference-$reference_commit"
  if git -C "$top" cat-file -e "$reference_commit^{commit}" 2>/dev/null; then
    step="bench_wine: the reference build ($reference_commit)"
    if [ ! -f "$reference/src/CMakeLists.txt" ]; then
      mkdir -p "$reference/src"
      git -C "$top" archive "$reference_commit" | tar -x -C "$reference/src"
    fi
    cmake -S "$reference/src" -B "$reference/build" \
          -DCMAKE_TOOLCHAIN_FILE="$reference/src/cmake/toolchain-mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$reference/build" -j "$(nproc)" --target bench_read_path
    KELMORA_BENCH_REFERENCE=$(winepath -w "$reference/build/bench/bench_read_path.exe" 2>/dev/null)
    export KELMORA_BENCH_REFERENCE KELMORA_BENCH_REFERENCE_NAME="commit $reference_commit"
  fi
  step="bench_wine: bench_read_path.exe"
  "$run" "$build/bench/bench_read_path.exe" 5 >> "$report"
  unset KELMORA_BENCH_REFERENCE KELMORA_BENCH_REFERENCE_NAME
  step="bench_wine: bench_speed.exe"
  "$run" "$build/bench/bench_speed.exe" >> "$report"
  step="bench_wine: bench_startup.exe"
  "$run" "$build/bench/bench_startup.exe" 9 >> "$report"
  step="bench_wine: bench_checker.exe"
  "$run" "$build/bench/bench_checker.exe" 5 >> "$report"
  step="bench_wine: bench_launcher.exe"
  "$run" "$build/bench/bench_launcher.exe" 9 >> "$report"
  step="bench_wine: bench_plans.exe"
  "$run" "$build/bench/bench_plans.exe" 9 >> "$report"
  step="bench_wine: bench_log.exe"
  "$run" "$build/bench/bench_log.exe" 9 >> "$report"
}

# The goal and result lines of every section, gathered at the end.
bench_closing_note() {
  local goals
  goals=$(grep -hE '^(Goal|Result)' "$report" | sed 's/^/- /')
  printf '## Closing note\n\n%s\n' "$goals" >> "$report"
}

areas=(bench_xml bench_wine bench_closing_note)

{
  echo "# kelmora benchmarks"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -m), $(nproc) CPUs," \
       "commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)."
  echo "Machines are shared and noisy: compare the ratios, which are measured side by side."
  echo
} > "$report"
# A failed step is named on the console and in the report, which then ends there.
step=
trap 'status=$?; if [ -n "$step" ]; then
        printf "\n**Step failed: %s (exit %s)**\n" "$step" "$status" >> "$report"
        echo "bench.sh: step failed: $step (exit $status)" >&2
      fi' ERR
for area in "${areas[@]}"; do
  step=$area   # the area's own steps name themselves
  "$area"
done
step=
echo "Report: $report"
