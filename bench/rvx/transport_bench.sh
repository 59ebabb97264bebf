#!/usr/bin/env bash
# librvx on one host, each path measured twice: with every core allowed and pinned to two
# (taskset -c 0,1, or RVX_BENCH_CORES). Prints the rate and the CPU a frame costs (all of the process's threads:
# sender and receivers), beside single-stream iperf3 on loopback (its rate, and its CPU for the
# bytes of one 1080p UYVY frame), a receiver alone in its own process, and the codec benchmark
# with memcpy and plain libjpeg-turbo. Prints figures; never fails on a timing.
# Usage: bench/rvx/transport_bench.sh [SECONDS]; RVX_BENCH_CORES names the two cores (default 0,1),
# for a machine where other work runs on those; RVX_BENCH_RUNS the runs of each path on each
# (default 3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RVX_BUILD_DIR:-$root/build}"
probe="$build/bin/rvxprobe"
seconds="${1:-5}"
cores="${RVX_BENCH_CORES:-0,1}"
two_cores="taskset -c $cores"
frame_bytes=$((1920 * 1080 * 2))

# Each run gets its own home, so that no configuration of the user's changes the figures.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home" RVX_DISCOVERY=local

# Fields of a JSON object, in order, separated by spaces.
fields() {
  python3 -c 'import json, sys
data = json.loads(sys.argv[1])
for path in sys.argv[2:]:
    value = data
    for key in path.split("."):
        value = value[key]
    print(value, end=" ")' "$@"
}

# iperf3 on loopback: Gbit/s, and the CPU (sender and receiver together) for one frame's bytes.
iperf() {
  local pin="$1" port=$((20000 + RANDOM % 20000))
  $pin iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
  sleep 0.5
  local json
  json="$($pin iperf3 -c 127.0.0.1 -p "$port" -t "$seconds" -J)"
  wait || true
  read -r bits local_cpu remote_cpu <<<"$(fields "$json" end.sum_received.bits_per_second \
    end.cpu_utilization_percent.host_total end.cpu_utilization_percent.remote_total)"
  awk -v b="$bits" -v l="$local_cpu" -v r="$remote_cpu" -v f="$frame_bytes" 'BEGIN {
    frames = b / 8 / f
    printf "%.1f Gbit/s (%d frames of 1080p UYVY a second), CPU %.3f ms a frame", b / 1e9, frames, (l + r) / 100 * 1000 / frames }'
}
echo "iperf3 loopback, one stream, all cores: $(iperf "")"
echo "iperf3 loopback, one stream, cores $cores: $(iperf "$two_cores")"

# Runs `MEASURE PIN ARGS...` (PIN empty for every core, or the taskset prefix) RUNS times each
# way, the two taking turns so that a change in the machine's load falls on both. Each run prints
# one JSON line; printed are the medians of its rate, data rate and CPU a frame (those it has),
# the ratio of the CPU medians, and the lowest and highest ratio of a pair.
runs="${RVX_BENCH_RUNS:-3}"
compare() {
  local label="$1" measure="$2"
  shift 2
  local results=()
  for ((run = 0; run < runs; run++)); do
    results+=("$("$measure" "" "$@")")
    results+=("$("$measure" "$two_cores" "$@")")
  done
  python3 -c 'import json, statistics, sys
label, lines = sys.argv[1], [json.loads(line) for line in sys.argv[2:]]
every, two = lines[0::2], lines[1::2]
median = lambda runs, key: statistics.median(r[key] for r in runs)
def side(runs):
    rate = "%6.1f fps %8.0f Mbit/s " % (median(runs, "fps"), median(runs, "mbit_per_s_per_receiver")) if "fps" in runs[0] else ""
    return rate + "%6.3f ms" % median(runs, "cpu_ms_per_frame")
pairs = [a["cpu_ms_per_frame"] / t["cpu_ms_per_frame"] for a, t in zip(every, two)]
line = "%-44s all cores %s CPU a frame | 2 cores %s | ratio %.2f (pairs %.2f-%.2f)" % (
    label, side(every), side(two), median(every, "cpu_ms_per_frame") / median(two, "cpu_ms_per_frame"),
    min(pairs), max(pairs))
if "luma_psnr_db" in every[0]:
    line += "  luma PSNR %sdB" % min(r["luma_psnr_db"] for r in lines)
print(line)' "$label" "${results[@]}"
}

# One path of rvxprobe bench: one sender and its receivers in one process.
bench_path() {
  local pin="$1"
  shift
  $pin "$probe" bench --seconds "$seconds" "$@"
}
path() {
  local label="$1"
  shift
  compare "$label" bench_path "$@"
}
echo "load average before the paths: $(cut -d" " -f1-3 /proc/loadavg)"
echo "librvx paths (rvxprobe bench: one sender and its receivers in one process; CPU a frame sent; medians of $runs runs):"
path "raw 1080p UYVY, shared memory, unclocked" --codec raw
path "raw 1080p60 UYVY, shared memory" --codec raw --rate 60/1
path "raw 1080p60 UYVY, shared memory, 4 receivers" --codec raw --rate 60/1 --receivers 4
RVX_SHARED_MEMORY=0 path "raw 1080p UYVY, loopback TCP, unclocked" --codec raw
RVX_SHARED_MEMORY=0 path "raw 1080p60 UYVY, loopback TCP" --codec raw --rate 60/1
path "compressed 1080p60 UYVY, bars" --codec compressed --rate 60/1
path "compressed 1080p60 UYVY, camera grain" --codec compressed --rate 60/1 --pattern grain
path "compressed 1080p60 UYVY, noise" --codec compressed --rate 60/1 --pattern noise
echo "latency, raw 1080p60 through shared memory: $("$probe" bench --seconds "$seconds" --codec raw --rate 60/1 |
  python3 -c 'import json, sys; d = json.load(sys.stdin); print("p50 %.2f ms, p99 %.2f ms" % (d["latency_ms_p50"], d["latency_ms_p99"]))')"

# A receiver in a process of its own, taking 1080p60 raw from a sender of this host: its CPU a
# frame (the process's user and system time over the frames it captured), as a JSON line.
receiver_alone() {
  local pin="$1" name="receiver bench $$"
  RVX_CODEC=raw $pin "$probe" send "$name" --size 1920x1080 --rate 60/1 --seconds $((seconds + 4)) >/dev/null 2>&1 &
  local sender=$!
  sleep 1
  local out
  out="$( { TIMEFORMAT='%U %S'; time $pin "$probe" recv "$name" --seconds "$seconds" 2>/dev/null; } 2>&1)"
  wait "$sender" || true
  local frames cpu
  frames="$(fields "$(head -1 <<<"$out")" video_frames)"
  cpu="$(tail -1 <<<"$out")"
  awk -v f="$frames" -v c="$cpu" 'BEGIN { split(c, t, " "); printf "{\"cpu_ms_per_frame\": %.3f}\n", (t[1] + t[2]) * 1000 / f }'
}
compare "receiver alone, raw 1080p60 from this host" receiver_alone

echo "codecs, with memcpy and plain libjpeg-turbo, on cores $cores:"
$two_cores "$build/bench/rvx_codec_bench"
echo "load average before the codecs: $(cut -d" " -f1-3 /proc/loadavg)"
echo "codecs, all cores:"
"$build/bench/rvx_codec_bench"
