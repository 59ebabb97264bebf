#!/usr/bin/env bash
# Screenfeed's capture pass beside ffmpeg's x11grab on the same private 1920x1080 Xvfb screen, in
# one run: frames a second back to back, CPU per frame of the capturing process and of the X
# server (which copies the pixels for both). Prints figures; never fails on a timing.
# Usage: bench/screenfeed/capture_bench.sh [FRAMES]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RVX_BUILD_DIR:-$root/build}"
frames="${1:-600}"

screen_size=1920x1080
source "$root/bench/common/private_display.sh"

hz=$(getconf CLK_TCK)
server_ticks() { awk '{ print $14 + $15 }' "/proc/$xserver/stat"; }
# Runs a command and prints the X server's CPU per frame that it cost, in ms.
server_ms_per_frame() {
  local before after
  before=$(server_ticks)
  "$@"
  after=$(server_ticks)
  awk -v t=$((after - before)) -v hz="$hz" -v n="$frames" 'BEGIN { printf "  X server: %.2f ms CPU per frame\n", 1e3 * t / hz / n }'
}

server_ms_per_frame "$build/bench/screenfeed_capture_bench" "$DISPLAY" "$frames"

x11grab() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$work/ffmpeg.time" ffmpeg -nostdin -loglevel error -f x11grab -framerate 1000 \
    -video_size 1920x1080 -i "$DISPLAY" -frames:v "$frames" -f null -
  end=$(date +%s%N)
  local user system
  read -r user system < "$work/ffmpeg.time"
  awk -v ns=$((end - start)) -v n="$frames" -v cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" 'BEGIN {
    printf "ffmpeg x11grab 1920x1080: %d frames in %.2f s = %.0f frames/s, %.2f ms CPU per frame in ffmpeg (its start included)\n",
      n, ns / 1e9, n / (ns / 1e9), 1e3 * cpu / n }'
}
server_ms_per_frame x11grab
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
