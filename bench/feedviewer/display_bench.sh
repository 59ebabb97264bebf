#!/usr/bin/env bash
# Feedviewer showing a 1080p60 UYVY source of this host on a private Xvfb display: the frames it
# received and dropped, the rate that gives, and the CPU of the Feedviewer process (receiving,
# converting and drawing), in the default window or full screen. Prints figures; never fails on a
# timing.
# Usage: bench/feedviewer/display_bench.sh [SECONDS] [window|full]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${RVX_BUILD_DIR:-$root/build}/bin"
seconds="${1:-10}"
mode="${2:-window}"

source "$root/bench/common/private_display.sh"

# Full screen is the window manager's to grant: openbox on the private display, then F11.
if [ "$mode" = full ]; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

name="Bench1080p60-$$"
"$bin/rvxprobe" send "$name" --size 1920x1080 --fourcc UYVY --rate 60/1 >/dev/null 2>&1 &
pids+=($!)
"$bin/feedviewer" "rvx://name=$(hostname)%20($name)" >"$work/feedviewer.out" 2>"$work/feedviewer.err" &
viewer=$!
pids+=("$viewer")

# Let the program find the source and the session settle, then count CPU ticks of the Feedviewer
# process over the measured span.
sleep 4
if [ "$mode" = full ]; then
  window=$(xdotool search --sync --pid "$viewer" --name '^Feedviewer -' | head -n 1)
  xdotool windowactivate --sync "$window" key --window "$window" F11 >/dev/null 2>&1 || true
  sleep 1
  echo "feedviewer window: $(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: //p')"
fi
sleep 1
ticks() { awk '{ print $14 + $15 }' "/proc/$viewer/stat"; }
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
kill -TERM "$viewer"
wait "$viewer" 2>/dev/null || true

hz=$(getconf CLK_TCK)
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) 'BEGIN {
  printf "feedviewer CPU while showing 1080p60 UYVY ('"$mode"'): %.1f%% of one core over %.1f s\n", 100 * t / hz / (ns / 1e9), ns / 1e9 }'
session=$(grep 'session ended:' "$work/feedviewer.err" | tail -n 1)
echo "feedviewer ${session:-printed no session line}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
