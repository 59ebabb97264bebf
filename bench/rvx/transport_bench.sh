#!/usr/bin/env bash
# librvx on one host beside a single-stream iperf3 run on loopback: raw 1080p UYVY unclocked and
# its send-to-capture latency at 60 frames a second, through shared memory and (with
# RVX_SHARED_MEMORY=0) through loopback TCP, four receivers of 1080p60, compressed 1080p60.
# Prints figures; never fails on a timing. Usage: bench/rvx/transport_bench.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RVX_BUILD_DIR:-$root/build}"
probe="$build/bin/rvxprobe"
seconds="${1:-5}"

# Each run gets its own home, so that no configuration of the user's changes the figures.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home" RVX_DISCOVERY=local

port=$((20000 + RANDOM % 20000))
iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
sleep 0.5
iperf_gbit=$(iperf3 -c 127.0.0.1 -p "$port" -t "$seconds" -f g | awk '/receiver/ { print $7 }')
wait || true
frames=$(awk -v g="$iperf_gbit" 'BEGIN { printf "%d", g * 1e9 / (1920 * 1080 * 2 * 8) }')
echo "iperf3 loopback, one stream: ${iperf_gbit} Gbit/s (${frames} frames of 1080p UYVY a second)"

run() {
  local label="$1"
  shift
  echo "$label: $("$probe" bench --seconds "$seconds" "$@")"
}
run "raw 1080p UYVY, unclocked, 1 receiver" --codec raw
run "raw 1080p60 UYVY, latency, 1 receiver" --codec raw --rate 60/1
run "raw 1080p60 UYVY, 4 receivers" --codec raw --rate 60/1 --receivers 4
RVX_SHARED_MEMORY=0 run "raw 1080p UYVY over TCP, unclocked, 1 receiver" --codec raw
RVX_SHARED_MEMORY=0 run "raw 1080p60 UYVY over TCP, latency, 1 receiver" --codec raw --rate 60/1
run "compressed 1080p60 UYVY, bars" --codec compressed --rate 60/1
run "compressed 1080p60 UYVY, moving picture" --codec compressed --rate 60/1 --pattern moving
echo "compressed 1080p60 UYVY, moving picture, on 2 cores: $(taskset -c 0,1 "$probe" bench --seconds "$seconds" \
  --codec compressed --rate 60/1 --pattern moving)"
echo "codecs on 2 cores:"
taskset -c 0,1 "$build/bench/rvx_codec_bench"
