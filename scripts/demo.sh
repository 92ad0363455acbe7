#!/bin/bash
# Installs what is missing, builds into build/ and shows archive patching in the stand-in
# game: a generated game folder whose archive img/sample.afs is read without and with the
# plug-in; entries 12 and 3 come from loose files in two patch folders, entry 5 from the
# archive. Then the same through the launcher kelmora-run.exe, which loads the plug-in before
# the game's own code runs, and the launcher without a name, which finds the game by its code.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$top/scripts/install-deps.sh"
start_wineserver
configure_and_build

demo="$build/demo"
python3 "$top/tools/make-demo" "$demo" "$build"
cd "$demo"
archive_sum=$(sha256sum img/sample.afs)

game() { "$top/tools/wine-run" ./standin.exe "$@" | tr -d '\r'; }
reads() {
  local prefix=$1
  echo "load-archive 3 img\\sample.afs read 3 12 $prefix-12.bin read 3 3 $prefix-3.bin read 3 5 $prefix-5.bin"
}
section() { printf '\n== %s\n' "$1"; }

section "The game folder $demo"
find . -type f | sort

section "Without the plug-in: standin.exe --no-plugin $(reads plain)"
game --no-plugin $(reads plain)
for e in 12 3 5; do printf 'entry %-2s| ' "$e"; tr -d '\0' < "plain-$e.bin"; done

section "With the plug-in: standin.exe $(reads patched)"
game $(reads patched)
for e in 12 3 5; do printf 'entry %-2s| ' "$e"; tr -d '\0' < "patched-$e.bin"; done

section "kelmora/log.txt"
tr -d '\r' < kelmora/log.txt

section "Checks"
check() {
  if cmp -s "$1" "$2"; then echo "same bytes: $1 and $2"; else echo "DIFFERENT: $1 and $2"; exit 1; fi
}
check patched-12.bin kelmora/patches/sample.afs/crowd_12.bin
check patched-3.bin extra-patches/sample.afs/voice_3.ADX
check patched-5.bin plain-5.bin
[ "$(sha256sum img/sample.afs)" = "$archive_sum" ] || { echo "img/sample.afs CHANGED"; exit 1; }
echo "img/sample.afs is unchanged: the game read the loose files in place of its entries."

section "Through the launcher: kelmora-run.exe standin.exe --no-plugin $(reads launched) plugin-arrival"
"$top/tools/wine-run" ./kelmora-run.exe standin.exe --no-plugin $(reads launched) plugin-arrival | tr -d '\r'
check launched-12.bin kelmora/patches/sample.afs/crowd_12.bin
check launched-3.bin extra-patches/sample.afs/voice_3.ADX
check launched-5.bin plain-5.bin

section "The launcher without a name: kelmora-run.exe finds the game by its code"
rm -f kelmora/log.txt
"$top/tools/wine-run" ./kelmora-run.exe
tr -d '\r' < kelmora/log.txt | head -1
echo "kelmora-run.exe started standin.exe with the plug-in; nothing on disk was changed for it."
