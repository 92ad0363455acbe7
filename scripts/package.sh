#!/bin/bash
# Builds the plug-in into build/ and writes the release package
# build/dist/kelmora-<version>.zip: kelmora.dll, kelmora-run.exe, kelmora-check.exe,
# kelmora-check.bat, the user guide, and the kelmora/ folder with the change list, the
# samples (kelmora/samples: the commented kelmora.xml and the data files) and an empty
# patches folder. The zip holds no file a player edits: unpacked over an installed
# version with "replace all", it leaves kelmora/kelmora.xml, the data files and the patch
# folders as they are (tests/package/upgrade.sh unpacks it over every earlier layout).
#
#   bash scripts/package.sh [--from-build DIR] [--dist DIR]
#
# --from-build DIR  package what an existing build directory holds, without installing
#                   or building anything (the zip goes to DIR/dist)
# --dist DIR        write the zip into DIR instead
set -euo pipefail

from_build=
dist=
while [ $# -gt 0 ]; do
  case "$1" in
    --from-build)
      [ $# -ge 2 ] || { echo "package.sh: --from-build needs a directory" >&2; exit 2; }
      from_build=$2; shift ;;
    --dist)
      [ $# -ge 2 ] || { echo "package.sh: --dist needs a directory" >&2; exit 2; }
      dist=$2; shift ;;
    -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done

source "$(dirname "$0")/common.sh"
if [ -n "$from_build" ]; then
  build=$(cd "$from_build" && pwd)
else
  bash "$top/scripts/install-deps.sh"
  start_wineserver   # the test programs are run at build time to list their tests
  configure_and_build
fi

fail() { echo "package.sh: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt (configure the build first)"
[ -f "$build/kelmora.dll" ] || fail "$build/kelmora.dll is missing (the build failed?)"

[ -f "$build/kelmora-check.exe" ] ||
  fail "$build/kelmora-check.exe is missing (target kelmora-check; the build failed?)"
[ -f "$build/kelmora-run.exe" ] ||
  fail "$build/kelmora-run.exe is missing (target kelmora-run; the build failed?)"

name="kelmora-$version"
dist=${dist:-$build/dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
staging="$dist/$name"
zipfile="$dist/$name.zip"
rm -rf "$staging" "$zipfile"
mkdir -p "$staging/kelmora/patches" "$staging/kelmora/samples"

# Debug information stays in the build; the package gets stripped copies.
strip_tool=i686-w64-mingw32-strip
for program in kelmora.dll kelmora-check.exe kelmora-run.exe; do
  cp "$build/$program" "$staging/"
  "$strip_tool" --strip-debug "$staging/$program"
done
cp "$top/dist/kelmora/samples/"*.xml "$staging/kelmora/samples/"
cp "$top/dist/kelmora-check.bat" "$staging/"
cp "$top/CHANGES.md" "$staging/kelmora/CHANGES.md"
cp "$top/docs/user-guide.md" "$staging/kelmora-user-guide.md"

# Nothing of the player's may be in the zip: an upgrade replaces every file it holds.
for own in kelmora.xml music.xml stadium.xml exhibition.xml log.txt; do
  [ ! -e "$staging/kelmora/$own" ] || fail "the package would replace the player's kelmora/$own"
done

# The zip holds the files at its top level, so that it unpacks straight into a game folder.
# Text files get Windows line ends (-l), for editors that show nothing else.
(cd "$staging" &&
 zip -q -X "$zipfile" kelmora.dll kelmora-run.exe kelmora-check.exe kelmora/ kelmora/patches/ \
     kelmora/samples/ &&
 zip -q -X -l "$zipfile" kelmora-check.bat kelmora-user-guide.md kelmora/CHANGES.md kelmora/samples/*.xml)
rm -rf "$staging"
zip -sf "$zipfile"
echo "$zipfile"
