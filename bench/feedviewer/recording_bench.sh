#!/usr/bin/env bash
# Feedviewer recording a 1080p60 source of this host while it shows it on a private Xvfb display,
# held to four cores (taskset), for each container, beside the same monitor showing the source
# without recording: the CPU of the Feedviewer process (all its threads: receiving, drawing,
# converting and encoding) per frame, the frames the SDK had to drop (the display held back)
# and the frames the recording left out (the encoder behind). Prints figures; never fails on a
# timing.
# Usage: bench/feedviewer/recording_bench.sh [SECONDS] [PATTERN]
#   PATTERN is a Patternfeed --pattern value (default animation=1, the picture animation;
#   animation=9 is colour noise, the hardest picture for an encoder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${RVX_BUILD_DIR:-$root/build}/bin"
seconds="${1:-10}"
pattern="${2:-animation=1}"
cores="${RVX_BENCH_CORES:-0-3}"
sender_cores="${RVX_BENCH_SENDER_CORES:-4-7}"

source "$root/bench/common/private_display.sh"

taskset -c "$sender_cores" "$bin/patternfeed" --no-window --pattern "$pattern" --size 1080 --rate 60 \
  --format progressive --audio tone --channels 2 --level -20 >/dev/null 2>&1 &
pids+=($!)
source_command="rvx://name=$(hostname)%20(Patternfeed)"
hz=$(getconf CLK_TCK)

# One run of the monitor: CPU over the measured span once the session has settled, then its end.
measure() {
  local label="$1"
  shift
  taskset -c "$cores" "$bin/feedviewer" "$@" "$source_command" >"$work/out" 2>"$work/err" &
  local viewer=$!
  pids+=("$viewer")
  for _ in $(seq 300); do grep -q 'AUDIO STREAM' "$work/out" "$work/err" 2>/dev/null && break; sleep 0.1; done
  sleep 3
  local start_ticks end_ticks start_ns end_ns
  start_ticks=$(awk '{ print $14 + $15 }' "/proc/$viewer/stat")
  start_ns=$(date +%s%N)
  sleep "$seconds"
  end_ticks=$(awk '{ print $14 + $15 }' "/proc/$viewer/stat")
  end_ns=$(date +%s%N)
  kill -TERM "$viewer"
  wait "$viewer" 2>/dev/null || true
  awk -v label="$label" -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) 'BEGIN {
    cpu = t / hz; span = ns / 1e9
    printf "%-34s %6.1f%% of one core, %5.2f ms of CPU a frame at 60 fps\n", label, 100 * cpu / span, 1000 * cpu / (span * 60) }'
  echo "    $(grep 'session ended:' "$work/err" | tail -n 1 || echo 'no session line')"
  grep -E 'recording (ended|started)|cannot keep up' "$work/err" | sed 's/^/    /' || true
}

echo "1080p60 UYVY from Patternfeed ($pattern), Feedviewer on cores $cores, $seconds s each:"
[ -n "${RVX_BENCH_SKIP_REFERENCE:-}" ] || measure "showing only (reference)"
for file in ${RVX_BENCH_FORMATS:-take.mp4 take.mov take.mkv}; do
  measure "showing and recording ${file#take}" --record "$work/$file"
  if [ -f "$work/$file" ]; then
    size=$(stat -c %s "$work/$file")
    probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate -of csv=p=0 "$work/$file")
    awk -v s="$size" -v p="$probe" 'BEGIN { printf "    file: %s, %.1f MB\n", p, s / 1e6 }'
    rm -f "$work/$file"
  fi
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
