#!/usr/bin/env bash
# The whole player headless (llvmpipe), Release builds, by hand:
#   bench/player/player.sh [build] [baseline build] [--limit]
# For each build, at 1280x720 and 1920x1080, the median of three runs of:
# CPU per presented frame, peak RSS, first scene frame after start, and (for a
# build that has the layer's QM_D3D9_STATS switch) GL draws per frame and
# fragments per pixel. Builds and sizes run interleaved, the machine's load is
# printed before and after. --limit also compares, on a private Xvfb at
# 1920x1080, the CPU of the player at its frame limit with XScreenSaver's
# winduprobot GL hack (package xscreensaver-gl) in the same run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
limit=0
builds=()
for a in "$@"; do
  if [ "$a" = "--limit" ]; then limit=1; else builds+=("$(cd "$a" && pwd)"); fi
done
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/rel")
for b in "${builds[@]}"; do
  [ -x "$b/Quellmoor/qmplayer" ] || { echo "no $b/Quellmoor/qmplayer: build its Release configuration" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
runs=${QM_BENCH_RUNS:-3}
# Testing mode advances the clock 1/25 s a frame: a shot at s seconds is
# 25*s frames after the first scene frame. Two lengths; their difference is
# scene frames only (loading and shutdown cancel out).
short=1 long=4
frames=$(( (long - short) * 25 ))

stamp() { awk -F'[: ]' '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1000 }' <<<"$1"; }
now() { date +%H:%M:%S:%N | awk -F: '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1e9 }'; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# run <build> <size> <seconds> <dir> [stats]: prints "cpu_s maxrss_kb first_frame_s".
run() {
  local b=$1 size=$2 secs=$3 dir=$4 stats=${5:-0}
  mkdir -p "$dir" && cd "$dir"
  local start
  start=$(now)
  env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELLMOOR_HEADLESS=1 QUELLMOOR_DISPLAY_SIZE="$size" \
    QUELLMOOR_HOME="$dir/home" QM_D3D9_STATS="$stats" \
    /usr/bin/time -f "%U %S %M" -o time.txt "$b/Quellmoor/qmplayer" "/TESTINGMODE=1,$secs,0" >/dev/null 2>stderr.txt || true
  local first
  first=$(stamp "$(grep -m1 'Total video memory used' "$dir/home/state/Quellmoor.log" | cut -c1-13)")
  awk -v s="$start" -v f="$first" '{ printf "%.3f %d %.3f\n", $1 + $2, $3, f - s }' time.txt
}

echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$runs"); do
  for size in 1280x720 1920x1080; do
    order=("${builds[@]}")
    (( r % 2 == 0 )) && order=($(printf '%s\n' "${builds[@]}" | tac))
    for b in "${order[@]}"; do
      key=$(echo "$b" | md5sum | cut -c1-8)
      s=$(run "$b" "$size" $short "$work/$key-$size-$r-s")
      l=$(run "$b" "$size" $long "$work/$key-$size-$r-l")
      echo "$s $l" >> "$work/$key-$size.txt"
    done
  done
done
# One run with the statistics switch per build and size (it waits for each
# frame's count, so its CPU is not used).
for size in 1280x720 1920x1080; do
  for b in "${builds[@]}"; do
    key=$(echo "$b" | md5sum | cut -c1-8)
    run "$b" "$size" $short "$work/$key-$size-stats" 1 >/dev/null
  done
done
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-40s %-9s %9s %9s %9s %8s %8s\n' build size "CPU/frame" "peak RSS" "1st frame" "draws" "frag/px"
for b in "${builds[@]}"; do
  key=$(echo "$b" | md5sum | cut -c1-8)
  for size in 1280x720 1920x1080; do
    f="$work/$key-$size.txt"
    cpu=$(awk -v n="$frames" '{ print ($4 - $1) * 1000 / n }' "$f" | median)
    rss=$(awk '{ print ($5 > $2 ? $5 : $2) / 1024 }' "$f" | median)
    first=$(awk '{ print $3; print $6 }' "$f" | median)
    # The stats of the scene frames (the last half of the run).
    st="$work/$key-$size-stats/stderr.txt"
    draws=n/a fpp=n/a
    if grep -q '^d3d9 stats:' "$st"; then
      n=$(grep -c '^d3d9 stats:' "$st")
      draws=$(grep '^d3d9 stats:' "$st" | tail -n $((n / 2)) | awk '{ print $6 }' | median)
      fpp=$(grep '^d3d9 stats:' "$st" | tail -n $((n / 2)) | awk '{ printf "%.2f\n", $8 / $10 }' | median)
    fi
    printf '%-40s %-9s %7.0fms %7.0fMB %8.2fs %8s %8s\n' "${b#$root/}" "$size" "$cpu" "$rss" "$first" "$draws" "$fpp"
  done
done

[ "$limit" = 1 ] || exit 0
# At the frame limit on a 1920x1080 X display, against winduprobot there.
hack=/usr/libexec/xscreensaver/winduprobot
[ -x "$hack" ] || { echo "no $hack: install xscreensaver-gl" >&2; exit 1; }
display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 2
cpu_of() { awk '{ print ($14 + $15) / 100 }' "/proc/$1/stat"; }
measure() {  # measure <name> <command...>: CPU seconds per second over 20 s after 10 s
  local name=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 10
  local c0 t0 c1 t1
  c0=$(cpu_of $pid) t0=$(now)
  sleep 20
  c1=$(cpu_of $pid) t1=$(now)
  kill -KILL $pid
  wait $pid 2>/dev/null || true
  awk -v n="$name" -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%-40s %.2f CPU s per s\n", n, (b - a) / (e - s) }'
}
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for b in "${builds[@]}"; do
  mkdir -p "$work/limit" && cd "$work/limit"
  measure "${b#$root/} at its frame limit" env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    QUELLMOOR_HOME="$work/limit/home" "$b/Quellmoor/qmplayer"
done
measure "winduprobot -window -geometry 1920x1080" env DISPLAY="$display" "$hack" -window -geometry 1920x1080
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
