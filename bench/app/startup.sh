#!/usr/bin/env bash
# Times the cold start of startup_probe against empty_window_probe, alternating
# runs so load from elsewhere hits both alike. Usage: startup.sh <build-dir> [runs]
set -euo pipefail
dir="$1/bench/app"
runs="${2:-30}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# Without a session bus, libdbus forks dbus-launch in every run of either
# probe (Qt asks for the bus on an X display): a cost of a headless machine,
# not of the programs. An address that does not exist fails at once instead.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/ostrid-no-session-bus}"

time_once() {
  local start end
  start=$(date +%s%N)
  "$1" >/dev/null 2>&1 || { echo "$1 failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

program=() empty=()
for _ in $(seq "$runs"); do
  program+=("$(time_once "$dir/startup_probe")")
  empty+=("$(time_once "$dir/empty_window_probe")")
done
p=$(printf '%s\n' "${program[@]}" | median)
e=$(printf '%s\n' "${empty[@]}" | median)
echo "platform: $QT_QPA_PLATFORM"
echo "start-up to first shown main window: median ${p} us over ${runs} runs"
echo "empty Qt Widgets window:             median ${e} us over ${runs} runs"
awk -v p="$p" -v e="$e" 'BEGIN { printf "ratio: %.2f\n", p / e }'
