#!/bin/bash
# Installs what is missing, builds everything and runs the whole test suite under Wine,
# then the native sanitizer build's tests.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$top/scripts/install-deps.sh"
start_wineserver
configure_and_build
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
# The parts that read outside input, built natively with ASan and UBSan: their unit tests,
# bounded fuzz runs and the differential check of the XML reader.
native="$build/native"
CC=clang CXX=clang++ cmake -S "$top/native" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$native" -j "$(nproc)"
ctest --test-dir "$native" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
