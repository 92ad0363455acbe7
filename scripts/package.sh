#!/bin/bash
# Builds the plug-in into build/ and writes the release package
# build/dist/kelmora-<version>.zip: kelmora.dll, kelmora-run.exe, kelmora-check.exe, the kelmora/ folder
# (commented kelmora.xml, sample data files, an empty patches folder) and the user guide.
#
#   bash scripts/package.sh [--from-build DIR]
#
# --from-build DIR  package what an existing build directory holds, without installing
#                   or building anything (the zip goes to DIR/dist)
set -euo pipefail

from_build=
while [ $# -gt 0 ]; do
  case "$1" in
    --from-build)
      [ $# -ge 2 ] || { echo "package.sh: --from-build needs a directory" >&2; exit 2; }
      from_build=$2; shift ;;
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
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
staging="$build/dist/$name"
zipfile="$build/dist/$name.zip"
rm -rf "$staging" "$zipfile"
mkdir -p "$staging/kelmora/patches"

# Debug information stays in the build; the package gets stripped copies.
strip_tool=i686-w64-mingw32-strip
cp "$build/kelmora.dll" "$staging/"
"$strip_tool" --strip-debug "$staging/kelmora.dll"
cp "$build/kelmora-check.exe" "$staging/"
"$strip_tool" --strip-debug "$staging/kelmora-check.exe"
cp "$build/kelmora-run.exe" "$staging/"
"$strip_tool" --strip-debug "$staging/kelmora-run.exe"
cp "$top/dist/kelmora/kelmora.xml" "$top/dist/kelmora/stadium.xml" \
   "$top/dist/kelmora/music.xml" "$top/dist/kelmora/exhibition.xml" "$staging/kelmora/"
cp "$top/docs/user-guide.md" "$staging/kelmora-user-guide.md"

# The zip holds the files at its top level, so that it unpacks straight into a game folder.
# Text files get Windows line ends (-l), for editors that show nothing else.
(cd "$staging" &&
 zip -q -X "$zipfile" kelmora.dll kelmora-run.exe kelmora-check.exe kelmora/ kelmora/patches/ &&
 zip -q -X -l "$zipfile" kelmora/*.xml kelmora-user-guide.md)
rm -rf "$staging"
zip -sf "$zipfile"
echo "$zipfile"
