#!/bin/bash
# Installs what is missing, builds everything and runs the whole test suite under Wine.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$top/scripts/install-deps.sh"
start_wineserver
configure_and_build
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
