#!/usr/bin/env bash
# Ostrid_Timer.exe under Wine against the emulated timer, driven as a user
# drives it, with clicks and keys on the virtual display: Connect, mode 3 with
# t1 = 1 h and t2 = 100 ms and Send, then mode 10; the sequencer's Save dialog
# accepted as offered (Sequence1.txt in the folder the program was started
# from), a 24-step sequence opened through its Open dialog, the sequencer's
# Send, and Save once more (Sequence1.txt beside the opened file). Both
# dialogs must be the system's own (comdlg32's, not Qt's), modal over both
# windows. The checker compares what reached the device with the device
# tests' tables and the saved files with the sequencer's tables; afterwards
# the prefix's registry and user folders hold nothing of the program's or
# Qt's. The screen at the end and each dialog are kept for looking at. Run
# inside run_wine_in_namespace.sh --xvfb --wait-hid, from the folder that
# receives the emulator's records.
#   program_test.sh <Ostrid_Timer.exe> <program_check.exe> <records> <screenshot>
# PROGRAM_WINEDEBUG, where set, is the program's WINEDEBUG: its log is shown
# at a failure.
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
program=$1 checker=$2 records=$3 screenshot=$4

failure_shot=$screenshot
. "$(dirname "$0")/program_session.sh" program-test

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

# Replaces a line edit's text: a click into it, all selected, the new text.
type_into() {
  click "$1" "$2" "$3"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$4"
}

# Runs the checker; its output goes to the log, its failures end the test.
check() {
  timeout 60 wine "$checker" "$@" >"$work/check.log" 2>&1 || fail "$(cat "$work/check.log")"
}

# The sequencer's file dialog, $1 "Save As" or "Open", offering the name $2:
# the system's, checked while it shows, and kept as a screenshot ($3). Sets
# button_x, button_y: the middle of its Save or Open button on the screen.
system_dialog() {
  check dialog "$1" "$2"
  read -r _ button_x button_y < <(grep '^button ' "$work/check.log")
  echo "$1 dialog: the system's, offering '$2', modal over both windows"
  sleep 1
  shoot "$(dirname "$screenshot")/$3"
}

# Waits up to 10 s for file $1.
wait_for_file() {
  for _ in $(seq 50); do
    [ -s "$1" ] && return 0
    sleep 0.2
  done
  fail "no $1 after the dialog was accepted: the folder holds $(ls "$(dirname "$1")")"
}

# The registry's keys as the prefix's files hold them, and the keys and files
# that name the program or Qt (QSettings' home, where Qt's file dialog keeps
# its history).
registry_keys() { grep -h '^\[' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" | sed 's/\] [0-9]*$/]/' | sort; }
ours() {
  grep -i 'QtProject\|Ostrid' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" || true
  find "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/ProgramData" -iname '*QtProject*' -o -iname '*Ostrid*' 2>/dev/null || true
}
[ -z "$(ours)" ] || fail "the prefix holds keys or files of ours before the run: $(ours)"
registry_keys >"$work/keys-before"

# The sequence file lies in a folder of its own, so that the folder used last
# is not the one the program was started from.
mkdir "$work/in"
check sequence "$(basename "$work")/in/sequence.txt"
sequence_path=$(winepath -w "$work/in/sequence.txt")

start=$SECONDS
start_program "$program"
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

# File, its first entry "Save Timing Sequence...": the offered name in the
# folder the program was started from. While the dialog shows, a click on
# mode 3 in the main window would hide the sequencer if that window took it.
click "$sequencer" 16 9
sleep 1
xdotool key Down Return
system_dialog "Save As" Sequence1.txt save-dialog-screenshot.png
click "$main" 132 76
sleep 1
xdotool mousemove "$button_x" "$button_y" click 1
wait_for_file "$work/Sequence1.txt"
check saved "$(basename "$work")/Sequence1.txt" new
check unblocked
xdotool search --onlyvisible --name '^Ostrid Timing Sequencer$' >/dev/null ||
  fail "the sequencer took the main window's click while the dialog showed"
echo "Saved Sequence1.txt as offered after $((SECONDS - start)) s"

# File, its second entry "Open Timing Sequence...", with no name offered, and
# the file's whole path typed into the dialog's name field.
click "$sequencer" 16 9
sleep 1
xdotool key Down Down Return
system_dialog Open "" open-dialog-screenshot.png
xdotool type --delay 20 "$sequence_path"
xdotool key Return
check unblocked
# Searched again and again rather than with --sync: xdotool gives up on a
# window that goes while it looks, as the dialog's may.
for _ in $(seq 30); do
  xdotool search --onlyvisible --name '^Timing Sequencer -> sequence\.txt$' >/dev/null 2>&1 && break
  sleep 1
done
xdotool search --onlyvisible --name '^Timing Sequencer -> sequence\.txt$' >/dev/null ||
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

# Save once more: the name chosen last, in the folder used last, the opened
# file's; the file holds the sequence as it was opened.
click "$sequencer" 16 9
sleep 1
xdotool key Down Return
system_dialog "Save As" Sequence1.txt save-again-dialog-screenshot.png
xdotool mousemove "$button_x" "$button_y" click 1
wait_for_file "$work/in/Sequence1.txt"
check saved "$(basename "$work")/in/Sequence1.txt" sequence
check unblocked
echo "Saved the sequence beside the opened file after $((SECONDS - start)) s"
sleep 1
shoot
echo "Screenshot: $screenshot"

close_program

timeout 60 wine "$checker" reports "$records" || fail "the device did not take the expected reports"

# Wine's server writes the registry into the prefix's files as it ends.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
[ -z "$(ours)" ] || fail "the run left keys or files of ours: $(ours)"
registry_keys >"$work/keys-after"
comm -13 "$work/keys-before" "$work/keys-after" >"$work/keys-added"
echo "Registry keys the run added:"
sed 's/^/  /' "$work/keys-added"
# Only the system's own: the shell's and its file dialogs' records
# (Explorer\Advanced, ComDlg32\LastVisitedMRU under Wine) and the devices
# Wine found.
# shellcheck disable=SC1003 # the registry files double their backslashes
others=$(grep -v -e '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\' \
  -e '^\[System\\\\CurrentControlSet\\\\' "$work/keys-added" || true)
[ -z "$others" ] || fail "the run added registry keys that are not the system's own: $others"
