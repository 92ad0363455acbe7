#!/bin/bash
# The release package over what a player has installed.
#
#   bash tests/package/upgrade.sh BUILD_DIR
#
# For every earlier release's layout (the files each earlier scripts/package.sh put into its
# zip), a game folder with that release installed and then edited as a player does (modules
# switched on, a data file changed, patch files added, a log written), and the new package
# unpacked over it with every file replaced (unzip -o: the "replace all" answer). The
# player's configuration, data files, patches and every other file the zip does not hold
# must be byte for byte as they were, and the stand-in game must read what it read before.
# Then a first install: the zip alone switches nothing on, and kelmora-check.bat (the
# checker with --setup) makes the configuration and data files from the samples, replacing
# none that exists.
set -euo pipefail

build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
run() { "$build/wine-run" "$@" 2>/dev/null | tr -d '\r'; }

# The one version: CMakeLists.txt writes it, the zip's name carries it.
version=$(sed -n 's/^project(kelmora VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
bash "$top/scripts/package.sh" --from-build "$build" --dist "$work/dist" >/dev/null
zip="$work/dist/kelmora-$version.zip"
[ -f "$zip" ] || { echo "package.sh wrote no $zip" >&2; ls "$work/dist" >&2; exit 1; }
unzip -Z1 "$zip" | sort >"$work/zip.list"

# Files a player edits or makes; the zip must hold none of them.
for own in kelmora/kelmora.xml kelmora/music.xml kelmora/stadium.xml kelmora/exhibition.xml kelmora/log.txt; do
  ! grep -qx "$own" "$work/zip.list" || fail "the zip holds the player's $own"
done
grep -q '^kelmora/patches/.' "$work/zip.list" && fail "the zip holds files in kelmora/patches"
for shipped in kelmora.dll kelmora-run.exe kelmora-check.exe kelmora-check.bat kelmora-user-guide.md \
               kelmora/CHANGES.md kelmora/samples/kelmora.xml kelmora/samples/music.xml \
               kelmora/samples/stadium.xml kelmora/samples/exhibition.xml kelmora/patches/; do
  grep -qx "$shipped" "$work/zip.list" || fail "the zip lacks $shipped"
done

# Text files with Windows line ends: cmd reads the .bat by them, Notepad shows nothing else.
for text in kelmora-check.bat kelmora-user-guide.md kelmora/CHANGES.md kelmora/samples/kelmora.xml; do
  lines=$(unzip -p "$zip" "$text" | wc -l)
  crlf=$(unzip -p "$zip" "$text" | grep -c $'\r$' || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$text has $crlf Windows line ends in $lines lines"
done

# Earlier releases: name, then the files of its zip (the programs are this build's, the
# data files this tree's samples: the player's edits below are what must survive).
layouts=(
  "kit kelmora.dll kelmora-user-guide.md"
  "checker kelmora.dll kelmora-check.exe kelmora-user-guide.md"
  "launcher kelmora.dll kelmora-run.exe kelmora-check.exe kelmora-user-guide.md"
)
samples="$top/dist/kelmora/samples"
reads='load-archive 3 img\sample.afs read 3 12 read-12.bin read 3 3 read-3.bin read 3 5 read-5.bin stadiums music'

# What the game read: its output, the entries it read and its log.
game_reads() {
  local game=$1 out=$2
  (cd "$game" && rm -f read-*.bin && run ./standin.exe $reads >"$out" || echo "exit $?" >>"$out")
  cat "$game"/read-*.bin "$game/kelmora/log.txt" >>"$out" 2>/dev/null || true
}

for layout in "${layouts[@]}"; do
  before=$failures
  set -- $layout
  name=$1; shift
  game="$work/$name"
  python3 "$top/tools/make-demo" "$game" "$build" >/dev/null
  rm -f "$game/kelmora-run.exe"
  for file in "$@"; do cp "$build/$file" "$game/$file" 2>/dev/null || echo "$name's $file" >"$game/$file"; done
  # The old zips held the configuration and the data files in kelmora/ itself.
  cp "$samples"/*.xml "$game/kelmora/"
  # The player's edits: modules on, the demo's patch folders, Log on, a changed data file.
  extra="Z:$(echo "$game/extra-patches" | tr / '\\')"
  sed -e 's|<Log>0</Log>|<Log>1</Log>|' \
      -e 's|name="AFSPatch" enable="0"|name="AFSPatch" enable="1"|' \
      -e "s|<PatchFolder>patches</PatchFolder>|<PatchFolder>patches</PatchFolder><PatchFolder>$extra</PatchFolder>|" \
      -e 's|name="MusicSelector" enable="0"|name="MusicSelector" enable="1"|' \
      -e 's|name="StadiumSelector" enable="0"|name="StadiumSelector" enable="1"|' \
      "$samples/kelmora.xml" >"$game/kelmora/kelmora.xml"
  sed -i 's|Northern Lights|The Player'"'"'s Own Anthem|' "$game/kelmora/music.xml"
  sed -i 's|Kelmora Park|Home Ground|' "$game/kelmora/stadium.xml"
  cmp -s "$game/kelmora/music.xml" "$samples/music.xml" && fail "$name: the player's music.xml edit did not take"

  game_reads "$game" "$work/$name.before"
  grep -q "The Player's Own Anthem" "$work/$name.before" || fail "$name: the game did not read the player's music"
  grep -q "crowd_12.bin from kelmora" "$work/$name.before" || fail "$name: the game did not read the player's patch"

  # Every file the zip does not hold, as it was.
  (cd "$game" && find . -type f | sed 's|^\./||' | sort | comm -23 - "$work/zip.list" |
     xargs -d '\n' sha256sum) >"$work/$name.sums"
  for own in kelmora/kelmora.xml kelmora/music.xml kelmora/stadium.xml kelmora/exhibition.xml \
             kelmora/log.txt kelmora/patches/sample.afs/crowd_12.bin extra-patches/sample.afs/voice_3.ADX; do
    grep -q "  $own\$" "$work/$name.sums" || fail "$name: $own is not among the files kept"
  done

  unzip -o -q "$zip" -d "$game"
  (cd "$game" && sha256sum --quiet -c "$work/$name.sums") || fail "$name: the upgrade changed the player's files"
  for program in kelmora.dll kelmora-run.exe kelmora-check.exe; do
    unzip -p "$zip" "$program" | cmp -s - "$game/$program" || fail "$name: $program is not the new one"
  done

  game_reads "$game" "$work/$name.after"
  # The log's own file is the one thing the game rewrites; its content must match too.
  cmp -s "$work/$name.before" "$work/$name.after" ||
    { fail "$name: the game reads something else after the upgrade"; diff "$work/$name.before" "$work/$name.after" >&2 || true; }
  [ "$failures" -gt "$before" ] ||
    echo "ok: $name layout upgraded, $(wc -l <"$work/$name.sums") of the player's files kept"
done

# A first install: the zip alone, unpacked beside the game.
game="$work/first"
python3 "$top/tools/make-demo" "$game" "$build" >/dev/null
rm -rf "$game/kelmora" "$game/kelmora-run.exe" "$game/kelmora.dll"
unzip -o -q "$zip" -d "$game"
[ ! -e "$game/kelmora/kelmora.xml" ] || fail "first install: the zip made kelmora/kelmora.xml"
(cd "$game" && run ./standin.exe $reads >"$work/first.plain")
[ ! -e "$game/kelmora/log.txt" ] || fail "first install: something is switched on without a configuration"
# The player's way: a double click on kelmora-check.bat, a key pressed at its pause.
(cd "$game" && echo | run cmd /c kelmora-check.bat >"$work/first.setup") || true
grep -q "Press any key" "$work/first.setup" || fail "first install: kelmora-check.bat does not wait for a key"
for data in kelmora.xml music.xml stadium.xml exhibition.xml; do
  cmp -s "$game/kelmora/$data" "$game/kelmora/samples/$data" || fail "first install: --setup did not make kelmora/$data"
done
grep -q "^warning: .*no module is switched on" "$work/first.setup" ||
  fail "first install: the checker does not warn that nothing is on: $(cat "$work/first.setup")"
# A second --setup replaces nothing the player has changed.
echo '<KELMORA/>' >"$game/kelmora/music.xml"
(cd "$game" && run ./kelmora-check.exe --setup >/dev/null) || true
[ "$(cat "$game/kelmora/music.xml")" = "<KELMORA/>" ] || fail "first install: --setup replaced the player's music.xml"
[ "$failures" -gt 0 ] || echo "ok: first install"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
