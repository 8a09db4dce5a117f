#!/usr/bin/env bash
# Per-program fragment cost of the real player at 1920x1080 headless
# (llvmpipe), Release build, by hand:
#   bench/ffp/programs.sh [build folder, default build/rel] [sources folder]
# Runs /TESTINGMODE=1,40,0 (1000 frames) with ProgramStats loaded; one
# frame in PROGSTATS_EVERY (25) after the loading screen is measured draw
# by draw. Prints the machine's load before and after, then per GL program
# the fragments per frame and the fitted CPU ns per fragment.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/rel}" && pwd)"
player="$build/Quellmoor/qmplayer"
shim="$build/bench/ffp/libffp_progstats.so"
[ -x "$player" ] && [ -f "$shim" ] || { echo "build qmplayer and ffp_progstats in $build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -n "${2:-}" ]; then mkdir -p "$2"; export PROGSTATS_DIR="$(cd "$2" && pwd)"; fi
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELLMOOR_HEADLESS=1 QUELLMOOR_DISPLAY_SIZE=1920x1080
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$work"
QUELLMOOR_HOME="$work/home" LD_PRELOAD="$shim" "$player" /TESTINGMODE=1,40,0 2>&1 >/dev/null | grep '^progstats:' || true
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
