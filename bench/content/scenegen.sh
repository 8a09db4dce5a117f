#!/bin/sh
# Run time and output sizes of tools/scenegen, on one core.
#   bench/content/scenegen.sh [release build folder]   (default build/rel)
# Build it first: cmake --build <folder> --target scenegen
set -eu
build=${1:-build/rel}
tool=$build/tools/scenegen/scenegen
[ -x "$tool" ] || { echo "no $tool; build the scenegen target of a Release build" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=3
i=0
while [ $i -lt $runs ]; do
  start=$(date +%s.%N)
  taskset -c 0 "$tool" "$out/scene" > /dev/null
  end=$(date +%s.%N)
  echo "run $((i + 1)): $(echo "$end - $start" | bc) s"
  i=$((i + 1))
done
echo "sizes (bytes):"
printf '  %-18s %9d\n' Quellmoor.sss "$(stat -c %s "$out/scene/Quellmoor.sss")"
printf '  %-18s %9d\n' "glows (20 JPEGs)" "$(cat "$out"/scene/*.jpg | wc -c)"
