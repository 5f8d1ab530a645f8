#!/bin/sh
# Runs the program on a virtual display with the accessibility bus of a
# session of its own, and reads it as a screen reader would (read_names.py).
# usage: run_atspi.sh <program> <python> <read_names.py>
# Exits 77 (skipped) where the machine lacks a part, saying which.
set -u
program=$1
python=$2
script=$3
for tool in dbus-run-session Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "atspi test skipped: $tool is missing"; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "atspi test skipped: python3-pyatspi is missing"; exit 77; }

exec dbus-run-session -- sh -c '
  program=$1 python=$2 script=$3
  work=$(mktemp -d)
  trap "kill \$app \$xvfb 2>/dev/null; rm -rf \$work" EXIT
  # A display of its own: Xvfb picks a free number and writes it.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for i in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=:$(cat "$work/display")
  # The bridge talks to the bus whatever the desktop says about screen readers.
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
  unset OSTRID_TIMER_SERIAL OSTRID_TIMER_PORT
  cd "$work"
  "$program" >"$work/program.log" 2>&1 &
  app=$!
  "$python" "$script" "$(basename "$program")"
  status=$?
  [ $status -eq 0 ] || cat "$work/program.log"
  exit $status
' sh "$program" "$python" "$script"
