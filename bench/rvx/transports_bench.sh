#!/usr/bin/env bash
# librvx's network transports between hosts on one bridge (network namespaces made here, as
# root; nothing reaches the machine's own namespace): compressed 1080p60 UYVY of rvxprobe's
# moving test picture.
#  - fan-out: 1 and 8 receivers, multicast beside TCP: the sender's bytes on the wire and its CPU
#  - loss: 1% and 5% of what reaches the receiving host dropped by nftables (numgen random), for
#    each transport: frames shown, frames lost whole
#  - throughput: each transport at 60 frames a second and unclocked, beside TCP
# CPU a frame is the sending process's CPU over the frames a receiver saw (shown or lost).
# Prints figures; never fails on a timing. Usage: bench/rvx/transports_bench.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RVX_BUILD_DIR:-$root/build}"
probe="$build/bin/rvxprobe"
seconds="${1:-6}"
hosts=9

if [[ $EUID -ne 0 ]] || ! command -v ip >/dev/null || ! command -v nft >/dev/null; then
  echo "transports_bench: needs root, ip (iproute2) and nft (nftables) to make its network namespaces" >&2
  exit 0
fi

tag="rvxbench-$$"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ((i = 0; i < hosts; i++)); do ip netns del "$tag-$i" 2>/dev/null || true; done
  ip netns del "$tag-sw" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$tag-sw"
ip -n "$tag-sw" link add br0 type bridge
ip -n "$tag-sw" link set br0 up
for ((i = 0; i < hosts; i++)); do
  ip netns add "$tag-$i"
  ip link add "port$i" netns "$tag-sw" type veth peer name eth0 netns "$tag-$i"
  ip -n "$tag-sw" link set "port$i" master br0
  ip -n "$tag-sw" link set "port$i" up
  ip -n "$tag-$i" addr add "10.210.0.$((i + 1))/24" dev eth0
  ip -n "$tag-$i" link set eth0 up
  ip -n "$tag-$i" link set lo up
done
sender_ip=10.210.0.1

# home NAME JSON: a home with that settings file; prints the environment for env(1).
home() {
  local dir="$work/$1"
  mkdir -p "$dir/.rvx" "$dir/run"
  chmod 700 "$dir/run"
  echo "$2" >"$dir/.rvx/rvx-config.v1.json"
  echo "HOME=$dir XDG_RUNTIME_DIR=$dir/run RVX_DISCOVERY=addresses"
}

sender_pid=""
# start_sender JSON_RVX_MEMBERS [send options]
start_sender() {
  local settings="$1"
  shift
  stop_sender
  : >"$work/sender.log"
  # shellcheck disable=SC2046
  env $(home "sender$RANDOM" "{\"rvx\": {\"machinename\": \"BENCH\"$settings}}") \
    ip netns exec "$tag-0" "$probe" send Bench --size 1920x1080 --rate 60/1 "$@" >"$work/sender.log" 2>&1 &
  sender_pid=$!
  pids+=("$sender_pid")
  touch "$work/sender.log"
  for _ in $(seq 100); do grep -q "sending BENCH" "$work/sender.log" && break; sleep 0.1; done
  sleep 1
}
stop_sender() {
  if [[ -n "$sender_pid" ]]; then kill "$sender_pid" 2>/dev/null || true; wait "$sender_pid" 2>/dev/null || true; fi
  sender_pid=""
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
tx_bytes() { ip netns exec "$tag-0" cat /sys/class/net/eth0/statistics/tx_bytes; }

# receive K JSON_RVX_MEMBERS: K receivers on hosts 1..K for $seconds; prints one line of figures.
receive() {
  local count="$1" settings="$2" i
  local bytes0 cpu0 start
  bytes0=$(tx_bytes)
  cpu0=$(cpu_ticks "$sender_pid")
  start=$(date +%s.%N)
  local receivers=()
  for ((i = 1; i <= count; i++)); do
    # shellcheck disable=SC2046
    env $(home "recv$i-$RANDOM" "{\"rvx\": {\"machinename\": \"HOST$i\"$settings}}") \
      ip netns exec "$tag-$i" "$probe" recv "BENCH (Bench)" --extra "$sender_ip" --seconds "$seconds" \
      >"$work/recv$i.json" 2>"$work/recv$i.err" &
    receivers+=($!)
  done
  wait "${receivers[@]}" || true
  local bytes1 cpu1 end
  bytes1=$(tx_bytes)
  cpu1=$(cpu_ticks "$sender_pid")
  end=$(date +%s.%N)
  local hz
  hz=$(getconf CLK_TCK)
  cat "$work"/recv*.json | awk -v k="$count" -v db=$((bytes1 - bytes0)) -v dc=$((cpu1 - cpu0)) -v hz="$hz" \
    -v t0="$start" -v t1="$end" '
    {
      match($0, /"video_frames": [0-9]+/); f = substr($0, RSTART + 16, RLENGTH - 16) + 0
      match($0, /"video_frames_lost": [0-9]+/); l = substr($0, RSTART + 21, RLENGTH - 21) + 0
      match($0, /"fps": [0-9.]+/); r = substr($0, RSTART + 7, RLENGTH - 7) + 0
      match($0, /"transport": "[a-z]+"/); tr = substr($0, RSTART + 14, RLENGTH - 15)
      match($0, /"video_bytes_per_frame": [0-9]+/); bpf = substr($0, RSTART + 25, RLENGTH - 25) + 0
      frames += f; lost += l; fps += r; n++; if (tr != "") transport = tr; else failed++; perframe += bpf
    }
    END {
      span = t1 - t0
      # Frames the sender sent while measured: what a receiver saw, shown or lost; its own
      # window is a little shorter than the sending one.
      sent = (frames + lost) / n
      printf "transport %s, %d receiver(s): sender %.1f MB/s on the wire (%.0f KB a frame sent), CPU %.0f%% of a core (%.2f ms a frame); per receiver %.1f frames/s shown, %.1f%% of frames lost whole, %.0f KB a frame%s\n",
        transport, k, db / span / 1e6, db / sent / 1000, 100 * dc / hz / span, 1000 * dc / hz / sent, fps / n,
        (frames + lost) ? 100 * lost / (frames + lost) : 0, perframe / n / 1000,
        failed ? sprintf(" (%d without a transport)", failed) : ""
    }'
  rm -f "$work"/recv*.json
}

tcp_only=', "rudp": {"recv": {"enable": false}}, "unicast": {"recv": {"enable": false}}'
udp_only=', "rudp": {"recv": {"enable": false}}, "tcp": {"recv": {"enable": false}}'
rudp_only=', "unicast": {"recv": {"enable": false}}, "tcp": {"recv": {"enable": false}}'
multicast_send=', "multicast": {"send": {"enable": true}}'
# A receiver alone takes RUDP when it may; one that allows only multicast takes the group alone.
multicast_only=', "rudp": {"recv": {"enable": false}}, "unicast": {"recv": {"enable": false}}, "tcp": {"recv": {"enable": false}}'

echo "== fan-out, compressed 1080p60 (the sender's eth0; CPU of the sending process, encoding included)"
start_sender "$multicast_send"
receive 1 "$multicast_only"
receive 8 ""
start_sender ""
receive 1 "$tcp_only"
receive 8 "$tcp_only"

drop() {
  ip netns exec "$tag-1" nft delete table inet rvxloss 2>/dev/null || true
  [[ "$1" == 0 ]] && return
  ip netns exec "$tag-1" nft add table inet rvxloss
  ip netns exec "$tag-1" nft add chain inet rvxloss in '{ type filter hook input priority 0; }'
  ip netns exec "$tag-1" nft add rule inet rvxloss in meta l4proto '{ tcp, udp }' numgen random mod 100 '<' "$1" drop
}

for loss in 1 5; do
  echo "== $loss% loss on the receiving host, compressed 1080p60, one receiver"
  drop "$loss"
  start_sender ""
  receive 1 "$rudp_only"
  receive 1 "$udp_only"
  receive 1 "$tcp_only"
  start_sender "$multicast_send"
  receive 1 "$multicast_only"
done
drop 0

echo "== throughput, compressed 1080p60, one receiver: at the frame rate, then unclocked"
for clock in "" "--unclocked"; do
  start_sender "" $clock
  receive 1 "$tcp_only"
  receive 1 "$rudp_only"
  receive 1 "$udp_only"
  start_sender "$multicast_send" $clock
  receive 1 "$multicast_only"
done
stop_sender
