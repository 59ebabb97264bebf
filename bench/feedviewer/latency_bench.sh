#!/usr/bin/env bash
# Feedviewer's capture-to-screen latency on the low-latency path (its default), on a private
# Xvfb display: build/bench/feedviewer_latency_bench sends 1080p60 UYVY frames that carry a
# counter, receives them itself and reads the counter off the screen; then `rvxprobe bench` gives
# the SDK's own send-to-capture latency for comparison. Prints figures; never fails on a timing.
# Usage: bench/feedviewer/latency_bench.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RVX_BUILD_DIR:-$root/build}"
seconds="${1:-10}"

source "$root/bench/common/private_display.sh"

name="Latency-$$"
"$build/bin/feedviewer" "rvx://name=$(hostname)%20($name)" >"$work/feedviewer.out" 2>"$work/feedviewer.err" &
viewer=$!
pids+=("$viewer")
"$build/bench/feedviewer_latency_bench" "$name" "$seconds" "$viewer" || echo "the latency bench failed"
kill -TERM "$viewer"
wait "$viewer" 2>/dev/null || true
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "the SDK alone, one receiver in the same process:"
"$build/bin/rvxprobe" bench --rate 60/1 --codec raw --seconds 5 |
  grep -o '"latency_ms_p[0-9]*": *[0-9.]*' | tr -d '"' | sed 's/^/  /'
