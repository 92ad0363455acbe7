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

areas=(bench_xml)

{
  echo "# kelmora benchmarks"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -m), $(nproc) CPUs," \
       "commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)."
  echo "Machines are shared and noisy: compare the ratios, which are measured side by side."
  echo
} > "$report"
for area in "${areas[@]}"; do
  "$area"
done
echo "Report: $report"
