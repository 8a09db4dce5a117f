#!/bin/sh
# Run time and output sizes of tools/soundgen, on one core.
#   bench/content/soundgen.sh [release build folder]   (default build/rel)
# Build it first: cmake --build <folder> --target soundgen
set -eu
build=${1:-build/rel}
tool=$build/tools/soundgen/soundgen
[ -x "$tool" ] || { echo "no $tool; build the soundgen target of a Release build" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=3
i=0
while [ $i -lt $runs ]; do
  start=$(date +%s.%N)
  taskset -c 0 "$tool" "$out/sounds"
  end=$(date +%s.%N)
  echo "run $((i + 1)): $(echo "$end - $start" | bc) s"
  i=$((i + 1))
done
echo "sizes (bytes):"
( cd "$out/sounds" && for f in *.ogg; do printf '  %-18s %9d\n' "$f" "$(stat -c %s "$f")"; done )
printf '  %-18s %9d\n' total "$(cat "$out"/sounds/*.ogg | wc -c)"
