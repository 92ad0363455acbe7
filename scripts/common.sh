# Shared by the build, demo and test scripts: configure, build, and keep one wineserver up.
# Each build folder has a Wine prefix of its own (build/wine-prefix, the one its programs
# run in), so a run stops only the wineserver it started: two runs from two clones, or a
# test run beside a benchmark run, never end each other.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# start_wineserver [BUILD]: a persistent wineserver in BUILD's prefix (default build/),
# ended when the script exits.
start_wineserver() {
  export WINEPREFIX="${1:-$build}/wine-prefix"
  mkdir -p "${1:-$build}"
  wineserver -p >/dev/null 2>&1 </dev/null &
  # The first start of a new prefix creates it; do it once, here, not inside a test.
  "$top/tools/wine-run" cmd /c exit >/dev/null 2>&1 </dev/null || true
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}

configure_and_build() {
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)"
}
