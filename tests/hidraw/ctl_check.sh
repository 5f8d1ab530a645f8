#!/bin/sh
# ostridctl against the emulated timer, run by hidraw_emulator inside the
# stage's namespace: list shows both interfaces with their ids and texts, a
# mode and a sequence reach the device byte for byte, and a mode finds the
# timer busy while another program holds it.
#   ctl_check.sh <ostridctl> <records file> <vid> <pid> <hidraw_lock_holder>
set -u
ctl=$1
records=$2
vid=$3
pid=$4
holder=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
zeros() { printf "%0$(($1 * 2))d" 0; }

# list: the timer alone, then with --all the keyboard of another vendor too.
out=$("$ctl" list) || fail "list exited with $?"
echo "$out"
echo "$out" | grep -q "^hid#vid_${vid}&pid_${pid}#/dev/hidraw1  ${vid}:${pid}  product \"USB Relay Timer\"  serial \"OT-000001\"  usable$" ||
    fail "list does not show the timer's ids, texts and state"
[ "$(echo "$out" | wc -l)" -eq 1 ] || fail "list shows more than the timer"
# hidapi 0.13 leaks its error text when it rejects a node that is no hidraw
# node, as the keyboard's is here; the sanitizer build would stop on that, so
# this one command runs without the leak check.
out=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$ctl" list --all) || fail "list --all exited with $?"
echo "$out"
echo "$out" | grep -q "^hid#vid_046d&pid_c31c#/dev/hidraw0  046d:c31c  product \"USB Keyboard\"" ||
    fail "list --all does not show the other vendor's keyboard"
echo "$out" | grep -q "${vid}:${pid}  product \"USB Relay Timer\"" || fail "list --all does not show the timer"

# The payloads the device received after the first $1 writes.
writes_after() { grep '^W' "$records" | tail -n +$(($1 + 1)) | sed 's/^W[0-9]* //'; }
written() { grep -c '^W' "$records"; }

prologue="01$(zeros 63)"
before=$(written)
"$ctl" mode 3 --t1 2s --t2 500ms || fail "mode 3 exited with $?"
expected="$prologue
D0070000F4010000$(zeros 56)
$(zeros 33)01$(zeros 29)03"
got=$(writes_after "$before")
[ "$got" = "$expected" ] || fail "mode 3 sent
$got
instead of
$expected"

printf '0\r\n0\r\n0\r\n4\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\nt2\r\nOff\r\n0\r\n0\r\n2\r\n500\r\n\r\n\r\n\r\n\r\n\r\n\r\n' >"$work/Sequence1.txt"
before=$(written)
listing=$("$ctl" sequence "$work/Sequence1.txt") || fail "sequence exited with $?"
[ "$(printf '%s\n' "$listing" | head -n 2)" = "$(printf '1\t1000\n0\t2500')" ] || fail "sequence listed
$listing"
got=$(writes_after "$before")
expected="$prologue
E8030000C4090000$(zeros 56)
$(zeros 32)01$(zeros 30)0A"
[ "$got" = "$expected" ] || fail "the sequence sent
$got
instead of
$expected"

# Another program holding the node's lock throughout: mode waits out its
# bound, sends nothing and says the timer is busy.
before=$(written)
out=$("$holder" /dev/hidraw1 "$ctl" mode 3 --t1 2s --t2 500ms 2>&1)
code=$?
[ $code -eq 7 ] || fail "mode while another program held the timer exited with $code"
echo "$out" | grep -q "^ostridctl: the timer is busy: the programs ahead of this one kept it for longer than 3 s; nothing was sent" ||
    fail "mode while another program held the timer said
$out"
[ "$(written)" -eq "$before" ] || fail "mode sent reports while another program held the timer"

[ $failed -eq 0 ] && echo "ostridctl: list, mode and sequence reached the emulated timer; busy when held"
exit $failed
