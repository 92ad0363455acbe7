#!/bin/bash
# The layers of src/: each folder includes only its own headers and those of the layers
# below it, so that no loop can form between folders. Prints every include that reaches
# above its folder's layer; fails when there is one.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
declare -A allowed=(
  [xml]="xml"
  [core]="core xml"
  [patch]="patch core xml"
  [afs]="afs patch core xml"
  [selectors]="selectors patch core xml"
  [speed]="speed patch core xml"
  [startup]="startup afs selectors speed patch core xml"
  [tools]="tools startup afs selectors speed patch core xml"
)
status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z "${allowed[$folder]+set}" ]]; then
    echo "src/$folder: a folder of no layer (add it to scripts/check-layers.sh)"
    status=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "${file#"$src"/}: includes $target/, above the layer of $folder/"
      status=1
    fi
  done < <(grep -HE '#include "[a-z_]+/' "$dir"* || true)
done
exit $status
