#!/bin/sh
# Start of the settings program to its dialog answered and the process gone
# (enumeration, registry, language table, template), headless.
# Usage: bench/saver/qmsaver_start.sh path/to/qmsaver [runs]
set -e
saver=${1:?path to qmsaver}
runs=${2:-10}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export QUELLMOOR_HOME="$home" QUELLMOOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
"$saver" /c >/dev/null 2>&1   # first run writes the hive
i=0
best=
total=0
while [ $i -lt "$runs" ]; do
  start=$(date +%s%N)
  "$saver" /c >/dev/null 2>&1
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  total=$((total + ms))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  i=$((i + 1))
done
echo "qmsaver /c to the dialog answered: best ${best} ms, mean $((total / runs)) ms over ${runs} runs"
