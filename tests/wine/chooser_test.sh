#!/usr/bin/env bash
# Ostrid_Timer.exe under Wine with two emulated timers (the emulator's
# --second-timer OT-000002): Connect opens the chooser, the arrow key and
# Enter pick the second timer, the window names it, and Send in mode 1 goes
# to that timer alone. This is the Windows path of the choice: the program
# lists the timers and opens the one chosen through the DLL's ostrid_list and
# ostrid_open. Run inside
# run_wine_in_namespace.sh --xvfb --wait-hid, from the folder that receives
# the emulator's records; the two screens are kept for looking at.
#   chooser_test.sh <Ostrid_Timer.exe> <records> <chooser screenshot> <connected screenshot>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
program=$1 records=$2 chooser_shot=$3 connected_shot=$4

failure_shot=$connected_shot
. "$(dirname "$0")/program_session.sh" chooser-test

writes() { grep -c "^$1W" "$records" || true; }
start_program "$program"

click "$main" 50 24 # Connect
chooser=$(timeout 30 xdotool search --sync --onlyvisible --name '^Connect$') ||
  fail "Connect with two timers opened no chooser"
chooser=${chooser%%$'\n'*}
sleep 1
import -window root "$chooser_shot"
xdotool key --window "$chooser" Down
sleep 0.3
xdotool key --window "$chooser" Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Connect$' >/dev/null || break
  sleep 0.1
done
! xdotool search --onlyvisible --name '^Connect$' >/dev/null || fail "Enter did not close the chooser"
sleep 1

click "$main" 50 92 # Send, mode 1
for _ in $(seq 200); do
  [ "$(writes 2:)" -ge 3 ] && break
  sleep 0.1
done
[ "$(writes 2:)" -eq 3 ] || fail "the chosen timer took $(writes 2:) reports, expected 3"
[ "$(writes '')" -eq 0 ] || fail "the other timer took $(writes '') reports"
# Mode 1 with t1 = 2 s: the prologue, t1, then the relay state and mode 1.
zeros() { printf "%0$(($1 * 2))d" 0; }
expected="01$(zeros 63)
D0070000$(zeros 60)
$(zeros 33)01$(zeros 29)01"
got=$(grep '^2:W' "$records" | sed 's/^2:W[0-9]* //')
[ "$got" = "$expected" ] || fail "the chosen timer took
$got"
sleep 1
import -window root "$connected_shot"

close_program
echo "The chooser picked OT-000002 and mode 1 reached it alone; screens: $chooser_shot, $connected_shot"
