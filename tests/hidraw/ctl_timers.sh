#!/bin/sh
# ostridctl with two timers present (the emulator's --second-timer: OT-000001
# at port 1-2, OT-000002 at 1-3), run by hidraw_emulator inside the stage's
# namespace: list shows both by serial with their ports; without a choice
# every command refuses to guess and sends nothing; --serial, --port and the
# environment each reach the one timer chosen, byte for byte, and nothing
# reaches the other; an unknown serial is named; a program holding one
# timer holds no one off the other.
#   ctl_timers.sh <ostridctl> <records file> <vid> <pid> <hidraw_lock_holder>
set -u
ctl=$1
records=$2
vid=$3
pid=$4
holder=$5
. "$(dirname "$0")/stage_common.sh"

both_written() { echo "$(grep -c '^W' "$records") $(grep -c '^2:W' "$records")"; }

out=$("$ctl" list) || fail "list exited with $?"
echo "$out"
expected="hid#vid_${vid}&pid_${pid}#/dev/hidraw1  ${vid}:${pid}  product \"USB Relay Timer\"  serial \"OT-000001\"  port 1-2  usable
hid#vid_${vid}&pid_${pid}#/dev/hidraw2  ${vid}:${pid}  product \"USB Relay Timer\"  serial \"OT-000002\"  port 1-3  usable"
[ "$out" = "$expected" ] || fail "list does not show both timers by serial with their ports"
json=$("$ctl" list --json) || fail "list --json exited with $?"
echo "$json" | grep -q '"serial": "OT-000002", "port": "1-3", "timer": true' || fail "list --json: $json"

# No choice: exit 2, one message naming both, nothing sent to either.
write_sequence_file "$work/Sequence1.txt"
for command in "mode 3" "sequence $work/Sequence1.txt" "relay on" "read"; do
    before=$(both_written)
    # shellcheck disable=SC2086
    out=$("$ctl" $command 2>&1)
    code=$?
    [ $code -eq 2 ] || fail "$command with two timers and no choice exited with $code"
    [ "$out" = "ostridctl: more than one timer is present: serial \"OT-000001\" at port 1-2 and serial \"OT-000002\" at port 1-3; choose one with --serial TEXT or --port PORT (or --device PATH); nothing was sent" ] ||
        fail "$command with two timers and no choice said
$out"
    [ "$(both_written)" = "$before" ] || fail "$command with two timers and no choice sent reports"
done

# Each way of choosing reaches its timer and leaves the other alone.
chosen() {
    what=$1 side=$2 expected=$3
    shift 3
    other=$( [ "$side" = 2: ] && echo "" || echo "2:")
    before_other=$(timer=$other written)
    timer=$side sends "$what" "$expected" "$@"
    [ "$(timer=$other written)" = "$before_other" ] || fail "$what reached the other timer too"
}
chosen "mode 3 --serial OT-000002" 2: "$mode3_payloads" "$ctl" mode 3 --t1 2s --t2 500ms --serial OT-000002
chosen "sequence --port 1-3" 2: "$sequence_payloads" "$ctl" sequence "$work/Sequence1.txt" --port 1-3
chosen "relay on --serial OT-000001" "" "$relay_on_payloads" "$ctl" relay on --serial OT-000001
chosen "read --port 1-2" "" "$read_payloads" "$ctl" read --hex --port 1-2
chosen "relay off, OSTRID_TIMER_SERIAL" 2: "$relay_off_payloads" env OSTRID_TIMER_SERIAL=OT-000002 "$ctl" relay off
chosen "--device" 2: "$relay_on_payloads" "$ctl" relay on --device /dev/hidraw2

before=$(both_written)
out=$("$ctl" relay on --serial OT-000009 2>&1)
code=$?
[ $code -eq 3 ] || fail "an unknown serial exited with $code"
[ "$out" = "ostridctl: no timer present has the serial 'OT-000009'; the timers present: serial \"OT-000001\" at port 1-2 and serial \"OT-000002\" at port 1-3" ] ||
    fail "an unknown serial said
$out"
[ "$(both_written)" = "$before" ] || fail "an unknown serial sent reports"

# The first timer held by another program throughout: the second is not
# kept waiting, and the first is busy.
timer=2: before=$(timer=2: written)
out=$("$holder" /dev/hidraw1 sh -c "$ctl mode 3 --t1 2s --t2 500ms --serial OT-000002 && $ctl relay on --serial OT-000001" 2>&1)
code=$?
[ $code -eq 7 ] || fail "with the first timer held, the commands exited with $code: $out"
[ "$(timer=2: writes_after "$before")" = "$mode3_payloads" ] || fail "with the first timer held, the second did not take mode 3"
echo "$out" | grep -q "^mode 3 programmed" || fail "with the first timer held, mode 3 to the second said: $out"
timer=

[ $failed -eq 0 ] && echo "ostridctl: two timers listed, none guessed, each chosen reached alone, one held holds no one off the other"
exit $failed
