#!/bin/bash
# Fuzzes each target with libFuzzer for a bounded time, all targets at once, in the native
# sanitizer build, and prints executions per second and coverage per target.
# Usage: bash scripts/fuzz.sh [SECONDS]      (default 60 seconds per target)
#   KELMORA_FUZZ_DIR  the build folder (default build/fuzz)
# Inputs that add coverage collect in <build>/corpus/<target>; crashes and failed checks
# are written to <build>/findings/ and make the script fail. A finding becomes a
# regression case by copying it into fuzz/corpus/<corpus>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
build="${KELMORA_FUZZ_DIR:-$top/build/fuzz}"
bash "$top/scripts/install-deps.sh"

# target:seed corpus (fuzz/corpus/<name>)
targets=(xml_document_fuzz:xml afs_toc_fuzz:afs_toc afs_patch_name_fuzz:afs_patch_name)

CC=clang CXX=clang++ cmake -S "$top/native" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]%%:*}"

mkdir -p "$build/findings"
pids=()
for entry in "${targets[@]}"; do
  target="${entry%%:*}" corpus="${entry#*:}"
  mkdir -p "$build/corpus/$target"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/findings/$target-")
  dict="$top/native/fuzz/${corpus}.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  "$build/fuzz/$target" "${options[@]}" "$build/corpus/$target" "$top/fuzz/corpus/$corpus" \
      >"$build/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]%%:*}"
  wait "${pids[$i]}" || status=1
  log="$build/$target.log"
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corp=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$done_line")
  runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: //p' "$log")
  printf '%-22s %8ss  runs %-11s exec/s %-8s cov %-6s ft %-7s corpus %s\n' "$target" \
         "$seconds" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
done
if [ "$status" -ne 0 ] || compgen -G "$build/findings/*" >/dev/null; then
  echo "FINDINGS (see the logs in $build):"
  ls -l "$build/findings"
  exit 1
fi
