#!/usr/bin/env bash
# The whole scene at 1920x1080 headless (llvmpipe), Release build, by hand:
#   bench/player/player.sh [build folder, default build/release]
# Prints: uncapped frames per second (/TESTINGMODE=1,40,0: 1000 frames over
# the time from the first drawn frame to the shot), load to first frame, the
# machine's load average before and after, and the
# CPU of a normal 30 s run at the 25 fps limit against the uncapped run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
[ -d "$build" ] && build="$(cd "$build" && pwd)"  # the runs happen in folders of their own
player="$build/Quellmoor/qmplayer"
[ -x "$player" ] || { echo "no $player: build the Release configuration first (scripts/run does)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELLMOOR_HEADLESS=1 QUELLMOOR_DISPLAY_SIZE=1920x1080

# Seconds since midnight of a log time stamp "HH:MM:SS:mmmm".
stamp() { awk -F'[: ]' '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1000 }' <<<"$1"; }
now() { date +%H:%M:%S:%N | awk -F: '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1e9 }'; }
cpu_of() { awk '{ print ($14 + $15) / 100 }' "/proc/$1/stat"; }  # clock ticks at 100 Hz

# 1 and 2: uncapped frames and load time.
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$work/fps" && cd "$work/fps"
start=$(now)
/usr/bin/time -f "%U %S" -o cpu.txt env QUELLMOOR_HOME="$work/fps/home" "$player" /TESTINGMODE=1,40,0 >/dev/null 2>&1
log="$work/fps/home/state/Quellmoor.log"
# The first frame: its memory figures are logged once it is drawn ("Deleting
# splash screen" comes a second later, when the loading screen has faded).
first=$(stamp "$(grep -m1 'Total video memory used' "$log" | cut -c1-13)")
shot=$(date -r Quellmoor01.jpg +%H:%M:%S:%N | awk -F: '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1e9 }')
read -r user sys < cpu.txt
awk -v s="$start" -v f="$first" -v t="$shot" -v u="$user" -v y="$sys" 'BEGIN {
  printf "uncapped: %.1f frames/s (1000 frames in %.2f s)\n", 1000 / (t - f), t - f
  printf "load to first frame: %.2f s\n", f - s
  printf "uncapped CPU per frame: %.1f ms\n", (u + y) * 1000 / 1000 }' > result.txt
cat result.txt
uncapped_cpu_frame=$(awk -v u="$user" -v y="$sys" 'BEGIN { print (u + y) / 1000 }')

# 3: a normal run at the 25 fps limit for 30 s.
mkdir -p "$work/limit" && cd "$work/limit"
QUELLMOOR_HOME="$work/limit/home" "$player" >/dev/null 2>&1 &
pid=$!
sleep 5
c0=$(cpu_of $pid)
t0=$(now)
sleep 30
c1=$(cpu_of $pid)
t1=$(now)
kill -KILL $pid  # the player answers only window messages, not SIGTERM
wait $pid 2>/dev/null || true
awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" -v u="$uncapped_cpu_frame" 'BEGIN {
  cps = (b - a) / (e - s); perframe = cps / 25
  printf "at the 25 fps limit: %.2f CPU s per s, %.1f ms CPU per frame, ratio to uncapped %.2f\n", cps, perframe * 1000, perframe / u }'
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
