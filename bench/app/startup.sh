#!/usr/bin/env bash
# Times the cold start of startup_probe against two baselines, an empty window
# and a window with one line of text (empty_window_probe [--line]),
# alternating runs so load from elsewhere hits all alike; then the median of
# each phase the probes print (microseconds since main() began), to show where
# the program's extra time goes. The user's wait ends at the first paint; the
# time after it (leaving the event loop, closing, exit) is shown apart. Usage: startup.sh <build-dir> [runs]
set -euo pipefail
dir="$1/bench/app"
runs="${2:-30}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# Without a session bus, libdbus forks dbus-launch in every run of either
# probe (Qt asks for the bus on an X display): a cost of a headless machine,
# not of the programs. An address that does not exist fails at once instead.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/ostrid-no-session-bus}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run of probe $1 (named $2, further arguments its own): its whole time
# in the file $2.total, its phases appended to $2.phases.
time_once() {
  local probe="$1" name="$2" start end
  shift 2
  start=$(date +%s%N)
  "$probe" "$@" >"$work/out" 2>/dev/null || { echo "$probe $* failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$work/$name.total"
  local painted
  painted=$(awk '$1 == "painted-at-ns" {print $2}' "$work/out")
  echo $(((painted - start) / 1000)) >>"$work/$name.paint"
  grep -v '^painted-at-ns ' "$work/out" >>"$work/$name.phases"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Each round starts with another of the three: the one after another's run
# finds the X server and the caches as that run left them.
run() {
  case $1 in
  0) time_once "$dir/startup_probe" program ;;
  1) time_once "$dir/empty_window_probe" empty ;;
  2) time_once "$dir/empty_window_probe" line --line ;;
  esac
}
for round in $(seq "$runs"); do
  for step in 0 1 2; do run $(((round + step) % 3)); done
done
p=$(median <"$work/program.paint")
e=$(median <"$work/empty.paint")
l=$(median <"$work/line.paint")
echo "platform: $QT_QPA_PLATFORM, medians over $runs runs"
echo "from the start of the process to the window's first paint:"
echo "  the program's main window:       ${p} us"
echo "  an empty Qt Widgets window:      ${e} us"
echo "  a Qt window with a line of text: ${l} us"
awk -v p="$p" -v e="$e" -v l="$l" 'BEGIN { printf "ratio: %.2f to the empty window, %.2f to the line of text\n", p / e, p / l }'
echo "whole runs, to the end of the process: program $(median <"$work/program.total") us," \
  "empty $(median <"$work/empty.total") us, line $(median <"$work/line.total") us"
echo "phases (us since main() began; monitor-alone is one monitor opened and closed):"
for name in program empty line; do
  printf '  %-8s' "$name"
  for phase in $(awk '{print $1}' "$work/$name.phases" | awk '!seen[$0]++'); do
    printf ' %s %s' "$phase" "$(awk -v ph="$phase" '$1 == ph {print $2}' "$work/$name.phases" | median)"
  done
  echo
done
