# Sourced by the benchmarks that need a screen: a work folder removed at exit together with the
# processes listed in `pids`, a home of its own (so that no configuration of the user's changes
# the figures), same-host discovery, the dummy audio backend, and a private Xvfb display in
# DISPLAY, its server's process id in `xserver`. The screen is 1920x1200 unless the sourcing script
# sets `screen_size` first.
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work" RVX_DISCOVERY=local RVX_AUDIO_BACKEND=dummy

# Xvfb picks a free display and writes its number to descriptor 3.
Xvfb -displayfd 3 -screen 0 "${screen_size:-1920x1200}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xserver=$!
pids+=("$xserver")
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
