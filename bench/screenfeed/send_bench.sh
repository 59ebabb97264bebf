#!/usr/bin/env bash
# Screenfeed's sending cost: `screenfeed --no-window` capturing a 1920x1080 area of an Xvfb screen
# and sending it at 60 frames a second to one `rvxprobe recv` on this host, and beside it, in the same run,
# `rvxprobe send` sending a prepared 1920x1080 BGRA picture at 60 frames a second to the same kind
# of receiver (what the SDK's send alone costs). Prints the CPU each sending process takes (per
# cent of one core and milliseconds per frame) and the frame rate it reached.
#   bench/screenfeed/send_bench.sh [SECONDS]   (default 10; build/ is RVX_BUILD_DIR's default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${RVX_BUILD_DIR:-$root/build}/bin"
seconds="${1:-10}"
warm_up=3

# A work folder, a home of its own, same-host discovery, the dummy audio backend and a private
# Xvfb display (1920x1200), as for the Feedviewer benchmarks; the machine is named BENCH.
source "$root/bench/common/private_display.sh"
mkdir -p "$HOME/.rvx"
echo '{"rvx": {"machinename": "BENCH"}}' >"$HOME/.rvx/rvx-config.v1.json"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

ticks_per_second="$(getconf CLK_TCK)"
# User and system CPU of a process so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure NAME SOURCE COMMAND...: starts the sender and a receiver, lets both settle, then takes
# the sender's CPU and the receiver's frame count over the measured seconds.
measure() {
  local name="$1" source="$2"
  shift 2
  "$@" >"$work/$name.log" 2>&1 &
  local sender=$!
  pids+=("$sender")
  "$bin/rvxprobe" recv "$source" --seconds $((seconds + warm_up + 2)) >"$work/$name.recv" 2>&1 &
  local receiver=$!
  pids+=("$receiver")
  sleep "$warm_up"
  local start end
  start="$(cpu_ticks "$sender")"
  sleep "$seconds"
  end="$(cpu_ticks "$sender")"
  wait "$receiver" || true
  kill "$sender" 2>/dev/null || true
  wait "$sender" 2>/dev/null || true
  local fps
  fps="$(sed -n 's/.*"fps": *\([0-9.]*\).*/\1/p' "$work/$name.recv")"
  awk -v name="$name" -v ticks=$((end - start)) -v hz="$ticks_per_second" -v s="$seconds" -v fps="${fps:-0}" 'BEGIN {
    cpu = ticks / hz; share = 100 * cpu / s
    per_frame = fps > 0 ? 1000 * cpu / (fps * s) : 0
    printf "%-44s %6.1f%% of one core  %6.2f ms CPU per frame  %6.2f frames a second received\n", name, share, per_frame, fps
  }'
}

echo "1920x1080 at 60 frames a second, Xvfb $DISPLAY, ${seconds} s measured after ${warm_up} s:"
measure "screenfeed (capture, hand-off, send)" "BENCH (Screenfeed)" \
  "$bin/screenfeed" --no-window --size 1920x1080 --rate 60
measure "reference: rvxprobe send (SDK send alone)" "BENCH (Reference)" \
  "$bin/rvxprobe" send Reference --size 1920x1080 --fourcc BGRA --rate 60/1 --channels 1
