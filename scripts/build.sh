#!/bin/bash
# Installs what is missing and builds the plug-in, the stand-in game and the tests into build/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$top/scripts/install-deps.sh"
start_wineserver
configure_and_build
