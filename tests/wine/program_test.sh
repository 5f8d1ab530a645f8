#!/usr/bin/env bash
# Ostrid_Timer.exe under Wine against the emulated timer, driven as a user
# drives it, with clicks and keys on the virtual display: Connect, mode 3 with
# t1 = 1 h and t2 = 100 ms and Send, then mode 10, a 24-step sequence opened
# through the sequencer's Open dialog, and the sequencer's Send. The checker
# compares what reached the device with the device tests' tables; the screen
# at the end is kept for looking at. Run inside run_wine_in_namespace.sh
# --xvfb --wait-hid, from the folder that receives the emulator's records.
#   program_test.sh <Ostrid_Timer.exe> <program_check.exe> <records> <screenshot>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
program=$1 checker=$2 records=$3 screenshot=$4

for tool in xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "skipped: no $tool on this machine"
    exit 77
  }
done

work=$(mktemp -d "$PWD/program-test.XXXXXX")
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shoot() { import -window root "$screenshot" 2>/dev/null || true; }
fail() {
  echo "FAIL: $*" >&2
  # While the program runs, the screen shows where it stopped; afterwards
  # the screenshot of the end stays.
  if [ -n "$program_pid" ]; then
    shoot
    echo "screen at the failure: $screenshot" >&2
  fi
  [ ! -s "$work/program.log" ] || sed 's/^/  program: /' "$work/program.log" >&2
  exit 1
}

# Waits up to $2 seconds until the device has taken $1 reports.
wait_for_writes() {
  local count=0
  for _ in $(seq $(($2 * 10))); do
    count=$(grep -c '^W' "$records" || true)
    [ "$count" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "the device took $count reports in $2 s, expected $1"
}

# A click at a place inside a window's client area; a click makes the
# window the active one, as no window manager is there to.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Replaces a line edit's text: a click into it, all selected, the new text.
type_into() {
  click "$1" "$2" "$3"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$4"
}

timeout 30 wine "$checker" sequence "$(basename "$work")/sequence.txt" >"$work/check.log" 2>&1 ||
  fail "could not write the sequence file: $(cat "$work/check.log")"
sequence_path=$(winepath -w "$work/sequence.txt")

start=$SECONDS
(cd "$work" && exec wine "$program") >"$work/program.log" 2>&1 &
program_pid=$!
main=$(timeout 90 xdotool search --sync --onlyvisible --name '^Ostrid USB Controlled Timer v1\.01$') ||
  fail "the main window did not show"
main=${main%%$'\n'*}
sleep 2 # let it finish painting
echo "Main window after $((SECONDS - start)) s"

# Places as the windows lay them out: without a window manager, Wine's X
# window of a window is its client area.
click "$main" 50 24 # Connect
sleep 1
[ "$(grep -c '^W' "$records" || true)" -eq 0 ] || fail "the device took reports on Connect"

# Mode 3, t1 = 1 h, t2 = 100 ms; Send is enabled only once Connect found the
# timer.
click "$main" 132 76
type_into "$main" 144 278 1
type_into "$main" 188 278 0
type_into "$main" 232 278 0
type_into "$main" 276 278 0
type_into "$main" 388 278 0
type_into "$main" 432 278 0
type_into "$main" 476 278 0
type_into "$main" 520 278 100
click "$main" 50 92 # Send
wait_for_writes 3 20
echo "Mode 3 sent after $((SECONDS - start)) s"

# Mode 10 opens the sequencer window.
click "$main" 132 216
sequencer=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ostrid Timing Sequencer$') ||
  fail "the sequencer window did not open"
sequencer=${sequencer%%$'\n'*}
sleep 1

# File, its second entry "Open Timing Sequence...", and the file's whole path
# typed into the dialog's name field.
click "$sequencer" 16 9
sleep 1
xdotool key Down Down Return
timeout 30 xdotool search --sync --onlyvisible --name '^Open$' >/dev/null || fail "the Open dialog did not show"
sleep 1
xdotool type --delay 20 "$sequence_path"
# The name field's completer may take the first Return to close its list.
for _ in 1 2 3; do
  xdotool key Return
  sleep 1
  xdotool search --onlyvisible --name '^Open$' >/dev/null || break
done
timeout 30 xdotool search --sync --onlyvisible --name '^Timing Sequencer -> sequence\.txt$' >/dev/null ||
  fail "the sequencer's caption does not name the opened file"
sleep 1

# The sequencer's Send, below its menu bar: the button's 41 pixels cover
# every menu bar height Wine's fonts give. The closed dialog leaves no window
# active, and Wine spends the first click on an inactive window on making it
# active: a click on a bare spot of the sequencer first.
click "$sequencer" 120 290
sleep 0.5
click "$sequencer" 50 166
wait_for_writes 6 20
echo "Sequence sent after $((SECONDS - start)) s"
sleep 1
shoot
echo "Screenshot: $screenshot"

# Closing the main window (Alt+F4, after a click on a bare spot of it) ends
# the program.
click "$main" 20 200
sleep 0.5
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$program_pid" 2>/dev/null || fail "the program did not end when its main window closed"
wait "$program_pid" || true
program_pid=

timeout 60 wine "$checker" reports "$records" || fail "the device did not take the expected reports"
